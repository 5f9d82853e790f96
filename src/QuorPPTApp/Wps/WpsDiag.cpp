/*
 * Writes WPS's add-on settings files and folder names to the log, one line per file and one for
 * the folder, and changes nothing on disk.
 */
#include "WpsDiag.h"

#include "Log.h"
#include "TextRules.h"
#include "WpsAddinFiles.h"
#include "WpsAddinLocations.h"

#include <QStringList>
#include <filesystem>

namespace WpsDiag {

void log(const QString &text)
{
    Log::info(QStringLiteral("WpsDiag"), text);
}

void dumpAddonRegistryOnce(const QString &homeFolder)
{
    const WpsAddinLocations at(homeFolder);
    for (const char *name : {"publish.xml", "jsplugins.xml", "jsaddinblockhost.ini"}) {
        const QString label = QStringLiteral("addon[%1] ").arg(QLatin1String(name));
        const auto bytes = WpsAddinFiles::readBytes(at.jsaddons + u'/' + QLatin1String(name));
        // A missing file and one that is not UTF-8 end in the same log line.
        const auto text = bytes ? WpsAddinFiles::decodeUtf8(*bytes) : std::nullopt;
        if (!text) {
            log(label + QStringLiteral("不存在或不可读"));
            continue;
        }
        QString shown = *text;
        // Keeps each file on one log line. The size logged is the whole file's: 1000 ASCII bytes
        // show as 1000B with the first 400 characters.
        shown.replace(u'\n', u' ');
        log(label + QStringLiteral("存在 %1B: ").arg(bytes->size()) + TextRules::leftCharacters(shown, 400));
    }

    // In the order the file system gives; nothing when the folder cannot be listed.
    std::error_code error;
    std::filesystem::directory_iterator entries(at.jsaddons.toStdString(), error);
    QStringList names;
    // A failed step sets the error and ends the loop; the names gathered so far are then not
    // logged.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
        names.append(QString::fromStdString(entries->path().filename().string()));
    if (!error)
        log(QStringLiteral("addon 目录内容: ") + names.join(u','));
}

} // namespace WpsDiag
