// What lsof prints of WPS's open files: the presentation files among them, which must exist.
// A few files are made beside the run so that names in the input can name them.

#include "FuzzSupport.h"
#include "Presentation/PresentationController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QDir folder(QDir::temp().filePath(QStringLiteral("quor-lsof-fuzz")));
    folder.mkpath(QStringLiteral("."));
    for (const char *name : {"deck.pptx", "talk.dps", "OLD.PPT", "show.ppsx", "~$deck.pptx", ".~lock.pptx", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = Fuzz::anyText(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QStringList candidates = PresentationController::wpsPresentationCandidates(output);
    qsizetype from = 0;
    for (const QString &candidate : candidates) {
        // An absolute path of an existing presentation file, neither a lock nor a temporary
        // file, named by a name line, in output order.
        const QString name = QFileInfo(candidate).fileName();
        const QString lower = name.toLower();
        FUZZ_CHECK(candidate.startsWith(u'/') && QFileInfo::exists(candidate));
        FUZZ_CHECK(!name.startsWith(QLatin1String("~$")) && !name.startsWith(QLatin1String(".~")));
        FUZZ_CHECK(lower.endsWith(QLatin1String(".pptx")) || lower.endsWith(QLatin1String(".ppsx"))
                   || lower.endsWith(QLatin1String(".ppt")) || lower.endsWith(QLatin1String(".dps")));
        const qsizetype at = output.indexOf(u'n' + candidate, from);
        FUZZ_CHECK(at >= 0);
        from = at + 1;
    }
    return 0;
}
