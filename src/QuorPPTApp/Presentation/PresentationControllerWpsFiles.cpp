#include "PresentationController.h"

#include "ProcessRunner.h"
#include "TextRules.h"
#include "Wps/WpsAddinFiles.h"

#include <QFileInfo>
#include <QRegularExpression>

// The presentation file WPS has open: lsof's list of its open files, preferring a newer
// automatic backup of the file.

namespace {

constexpr double lsofTimeout = 1.5;
// Starting lsof for each query would be slow, so a path found within this many seconds is used
// again.
constexpr double openFileShortcutSeconds = 5.0;
// WPS keeps a few hundred files open; the cap only bounds a runaway listing.
constexpr qint64 lsofOutputCap = qint64(16) * 1024 * 1024;

QString lastComponent(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the whole text is returned.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool hasPresentationExtension(const QString &lowerCased)
{
    // The caller must pass the name in lower case, or "Talk.PPTX" would not match.
    for (const char *extension : {".pptx", ".ppsx", ".ppt", ".dps"})
        if (lowerCased.endsWith(QLatin1String(extension)))
            return true;
    return false;
}

std::optional<QDateTime> modificationDate(const QFileInfo &file)
{
    if (!file.exists())
        return std::nullopt;
    const QDateTime modified = file.lastModified();
    return modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt;
}

// Strictly later, an absent date being the distant past.
bool isLater(const std::optional<QDateTime> &date, const std::optional<QDateTime> &than)
{
    return date && (!than || *date > *than);
}

} // namespace

QStringList PresentationController::wpsPresentationCandidates(const QString &lsofOutput)
{
    QStringList candidates;
    for (const QString &line : TextRules::nonEmptyLines(lsofOutput)) {
        // With -Fn lsof puts a field letter before each value: "n/tmp/Talk.pptx" is a name, while
        // a line starting with "p" holds the process id.
        if (!line.startsWith(u'n'))
            continue;
        const QString path = line.mid(1);
        // Sockets and pipes also have name lines, but no absolute path.
        if (!path.startsWith(u'/'))
            continue;
        const QString name = lastComponent(path);
        // Lock and temporary files.
        if (name.startsWith(QLatin1String("~$")) || name.startsWith(QLatin1String(".~")))
            continue;
        // A file can stay open after it was deleted or moved; such a path could not be parsed.
        if (!hasPresentationExtension(name.toLower()) || !QFileInfo::exists(path))
            continue;
        candidates.append(path);
    }
    return candidates;
}

QString PresentationController::wpsDisplayTitle(const QString &fileName)
{
    // A backup name is the full file name plus at least 16 hex digits, a number and the extension:
    // "Talk.pptx.0123456789ABCDEF.2.pptx" is cut at the match to "Talk" and becomes "Talk.pptx".
    static const QRegularExpression backupName(QStringLiteral("\\.pptx\\.[0-9A-Fa-f]{16,}\\.\\d+\\.pptx$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = backupName.match(fileName);
    if (!match.hasMatch())
        return fileName;
    return fileName.left(match.capturedStart()) + QStringLiteral(".pptx");
}

bool PresentationController::isPptxFile(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".pptx")) || lower.endsWith(QLatin1String(".ppsx"));
}

std::optional<QString> PresentationController::findOpenWpsPresentationPath(qint32 pid)
{
    const TimePoint now = this->now();
    if (!wpsCachedPath.isEmpty() && lastWpsLsofAt && secondsBetween(*lastWpsLsofAt, now) < openFileShortcutSeconds
        && QFileInfo::exists(wpsCachedPath))
        return wpsCachedPath;

    lastWpsLsofAt = now;
    ProcessOptions options;
    options.timeout = lsofTimeout;
    options.outputCap = lsofOutputCap;
    options.cancellation = processes_;
    const ProcessResult run = ProcessRunner::run(
        platform.programs.lsof, {QStringLiteral("-Fn"), QStringLiteral("-p"), QString::number(pid)}, options);
    // lsof's exit status is not looked at: it reports 1 for files it could not examine.
    if (!run.started || run.timedOut || run.capped || run.crashed)
        return std::nullopt;
    const auto output = WpsAddinFiles::decodeUtf8(run.standardOutput);
    if (!output)
        return std::nullopt;

    const QStringList candidates = wpsPresentationCandidates(*output);
    if (candidates.isEmpty())
        return std::nullopt;
    QString chosen = candidates.first();
    for (const QString &candidate : candidates) {
        if (isPptxFile(candidate)) {
            chosen = candidate;
            break;
        }
    }
    return resolveNewerWpsAutoBackup(chosen).value_or(chosen);
}

std::optional<QString> PresentationController::resolveNewerWpsAutoBackup(const QString &path) const
{
    const QString name = lastComponent(path);
    const QDir folder(QDir(platform.homeFolder).filePath(QString::fromLatin1(wpsBackupFolder)));
    if (!folder.exists())
        return std::nullopt;
    // Hidden files are skipped; names give the listing a stable order.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Starting from the original's own date means a backup must be strictly newer to replace it;
    // if the original has no date, a dated backup is enough.
    std::optional<QDateTime> bestDate = modificationDate(QFileInfo(path));
    std::optional<QString> best;
    for (const QFileInfo &entry : entries) {
        // The dot after the name ties a backup to this file: for "Talk.pptx" it accepts
        // "Talk.pptx.0123456789ABCDEF.2.pptx" but not "Talk.pptx" itself.
        if (!entry.fileName().startsWith(name + u'.') || entry.suffix().toLower() != QLatin1String("pptx"))
            continue;
        const std::optional<QDateTime> date = modificationDate(entry);
        // The date to beat rises with each hit, so the newest backup is left at the end; between
        // equal dates the first by name stays.
        if (isLater(date, bestDate)) {
            best = entry.filePath();
            bestDate = date;
        }
    }
    return best;
}
