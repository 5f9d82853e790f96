#include "ProcessRunner.h"
#include "TextRules.h"
#include "WpsAddinFiles.h"
#include "WpsAddinLocations.h"
#include "WpsObjectModelBridge.h"
#include "WpsObjectModelBridgeServer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace WpsAddinFiles;

namespace {

// The add-on's requests wait behind the package route: zip gets the 2 seconds the bridge
// gives one request (four small files take it milliseconds).
constexpr double packageZipTimeout = 2.0;

const QString writeFailed = QStringLiteral("WPS 加载项写入失败（将以进程直读模式接管）: ");

const QString registryEntry =
    QStringLiteral("<jsplugin name=\"QuorPPTPageBridge\" type=\"wpp\" url=\"file://\" enable=\"enable_dev\"/>");

QString newRegistry()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins>\n  ") + registryEntry
        + QStringLiteral("\n</jsplugins>");
}

// Files that carry the session token are the owner's alone.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void removeEveryMatch(QString &text, const QRegularExpression &pattern)
{
    for (auto match = pattern.match(text); match.hasMatch(); match = pattern.match(text))
        text.remove(match.capturedStart(), match.capturedLength());
}

// The registry with our entry in place of any earlier one of ours, and without the
// add-on's online registrations.
QString registered(QString text)
{
    static const QRegularExpression online(
        QStringLiteral(R"(<jspluginonline[^>]*name="QuorPPTPageBridge"[^>]*(?:/>|>\s*</jspluginonline>))"),
        QRegularExpression::UseUnicodePropertiesOption);
    // With the indent and line end that registration gives it, so registering again leaves
    // the same text.
    static const QRegularExpression ours(
        QStringLiteral(R"([ \t]*<jsplugin\s[^>]*name="QuorPPTPageBridge"[^>]*(?:/>|>\s*</jsplugin>)\n?)"),
        QRegularExpression::UseUnicodePropertiesOption);
    removeEveryMatch(text, online);
    removeEveryMatch(text, ours);
    text.replace(QStringLiteral("</jsplugins>"), QStringLiteral("  ") + registryEntry + QStringLiteral("\n</jsplugins>"));
    return text;
}

bool isLoopbackEntry(const QString &line)
{
    return line.contains(QLatin1String("127.0.0.1"))
        || TextRules::trimmedSpacesAndTabs(line).toLower().startsWith(QLatin1String("localhost"));
}

QString withoutLoopbackEntries(const QString &blockList)
{
    // Every line and paragraph break ends a line; CR LF thus leaves an empty line between.
    QStringList kept;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= blockList.size(); ++i) {
        if (i < blockList.size() && !TextRules::isLineBreak(blockList.at(i)))
            continue;
        const QString line = blockList.mid(start, i - start);
        if (!isLoopbackEntry(line))
            kept.append(line);
        start = i + 1;
    }
    return kept.join(u'\n');
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

} // namespace

void WpsObjectModelBridge::Server::registerWpsAddin(quint16)
{
    const WpsAddinLocations at(environment.homeFolder);
    // No WPS here, or never started: nothing to register with.
    if (!QFileInfo(at.dataFolder).isDir())
        return;
    if (const auto error = makeFolders(at.jsaddons)) {
        emitLog(writeFailed + *error);
        return;
    }

    const QByteArray registryBytes = readBytes(at.registry).value_or(QByteArray());
    const QString registryText = decodeUtf8(registryBytes).value_or(QString());
    QString registry;
    if (!registryText.isEmpty() && registryText.contains(QLatin1String("<jsplugins>"))) {
        if (!exists(at.registryBackup) && !makeFolders(at.backupFolder))
            writeAtomically(at.registryBackup, registryBytes);
        registry = registered(registryText);
    } else {
        // A registry we cannot read as one is replaced; what it held is kept in the backup
        // unless an earlier registry is there already.
        if (!registryBytes.isEmpty() && !exists(at.registryBackup) && !makeFolders(at.backupFolder))
            writeAtomically(at.registryBackup, registryBytes);
        registry = newRegistry();
    }

    if (const auto blockList = readUtf8(at.blockList)) {
        if (!exists(at.blockListBackup))
            writeAtomically(at.blockListBackup, blockList->toUtf8());
        writeAtomically(at.blockList, withoutLoopbackEntries(*blockList).toUtf8());
        emitLog(QStringLiteral("已清理 WPS 主机黑名单里的本机条目"));
    }

    if (const auto error = writeAtomically(at.registry, registry.toUtf8())) {
        emitLog(writeFailed + *error);
        return;
    }
    emitLog(QStringLiteral("WPS 加载项已注册: ") + at.registry);

    const QString script = security_ ? security_->renderBridgeJs() : QString();
    makeFolders(at.addinFolder + QStringLiteral("/js"));
    writeAtomically(at.addinFolder + QStringLiteral("/manifest.xml"), manifestDocument().toUtf8());
    writeAtomically(at.addinFolder + QStringLiteral("/ribbon.xml"), ribbonDocument().toUtf8());
    writeAtomically(at.addinFolder + QStringLiteral("/js/main.js"), script.toUtf8(), ownerOnly);
    writeAtomically(at.addinFolder + QStringLiteral("/main.js"), script.toUtf8(), ownerOnly);
    writeAtomically(at.addinFolder + QStringLiteral("/index.html"), folderIndexPage().toUtf8());
    emitLog(QStringLiteral("本地加载项目录已写入: ") + at.addinFolder);
}

std::optional<QByteArray> WpsObjectModelBridge::Server::packageZipData()
{
    if (cachedZip_)
        return cachedZip_;
    // The package holds the token: it is built in a folder of our own (0700), not at a
    // name that anyone could prepare in the shared temporary folder.
    if (!packageFolder_) {
        auto folder = std::make_unique<QTemporaryDir>(environment.temporaryFolder + QStringLiteral("/quor-wps-addon-XXXXXX"));
        if (!folder->isValid())
            return std::nullopt;
        packageFolder_ = std::move(folder);
    }
    const QString root = packageFolder_->path();
    const QString packageFile = root + QStringLiteral("/QuorPPTPageBridge.zip");
    const QString script = security_ ? security_->renderBridgeJs() : QString();
    makeFolders(root + QStringLiteral("/js"));
    writeAtomically(root + QStringLiteral("/ribbon.xml"), ribbonDocument().toUtf8());
    writeAtomically(root + QStringLiteral("/index.html"), indexPage().toUtf8());
    writeAtomically(root + QStringLiteral("/manifest.xml"), manifestDocument().toUtf8());
    writeAtomically(root + QStringLiteral("/js/main.js"), script.toUtf8(), ownerOnly);
    QFile::remove(packageFile);

    ProcessOptions options;
    options.workingDirectory = root;
    options.timeout = packageZipTimeout;
    options.cancellation = processes;
    const ProcessResult zip = ProcessRunner::run(
        environment.programs.zip,
        {QStringLiteral("-qr"), packageFile, QStringLiteral("."), QStringLiteral("-x"), QStringLiteral("*.zip")}, options);
    // An unfinished run may have left half an archive.
    if (!zip.started || zip.timedOut)
        return std::nullopt;
    const auto bytes = readBytes(packageFile);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    cachedZip_ = *bytes;
    emitLog(QStringLiteral("已生成离线加载项 package.zip %1B").arg(bytes->size()));
    return cachedZip_;
}
