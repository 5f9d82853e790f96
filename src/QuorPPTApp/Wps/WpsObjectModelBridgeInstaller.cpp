#include "ProcessRunner.h"
#include "TextRules.h"
#include "WpsAddinFiles.h"
#include "WpsAddinLocations.h"
#include "WpsAddinRegistry.h"
#include "WpsObjectModelBridge.h"
#include "WpsObjectModelBridgeServer.h"

#include <QFile>
#include <QFileInfo>

using namespace WpsAddinFiles;

namespace {

// The add-on's requests wait behind the package route: zip gets the 2 seconds the bridge
// gives one request (four small files take it milliseconds).
constexpr double packageZipTimeout = 2.0;

// Registries kept before our changes: the newest and the two before it.
constexpr int registryBackups = 3;

const QString writeFailed = QStringLiteral("WPS 加载项写入失败（将以进程直读模式接管）: ");

// Files that carry the session token are the owner's alone.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString notFollowed(const QString &link)
{
    return link + QStringLiteral(" 是符号链接，未跟随");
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
    // Nothing is read or written through a link: it may lead out of WPS's folder.
    if (const auto link = symlinkBelow(at.dataFolder, at.jsaddons)) {
        emitLog(writeFailed + notFollowed(*link));
        return;
    }
    if (const auto error = makeFolders(at.jsaddons)) {
        emitLog(writeFailed + *error);
        return;
    }

    // The registry as it is, and as it becomes: only a registry we can read as one is changed.
    std::optional<QByteArray> registryBytes;
    WpsAddinRegistry::Registration registration;
    if (symlinkBelow(at.jsaddons, at.registry)) {
        registration.refusal = QStringLiteral("是符号链接，未跟随");
    } else if (exists(at.registry)) {
        registryBytes = readBytes(at.registry);
        if (!registryBytes)
            registration.refusal = QStringLiteral("读不出来");
    }
    if (registration.refusal.isEmpty())
        registration = WpsAddinRegistry::registered(registryBytes);

    cleanBlockList(at);

    if (!registration.bytes) {
        emitLog(writeFailed + at.registry + u' ' + registration.refusal + QStringLiteral("，未改动"));
        return;
    }
    if (registration.bytes != registryBytes) {
        // What it held is kept before every change, the last few times over.
        if (registryBytes && !registryBytes->isEmpty()) {
            std::optional<QString> error;
            if (const auto link = symlinkBelow(at.applicationSupport, at.registryBackup))
                error = notFollowed(*link);
            else
                error = makeFolders(at.backupFolder);
            if (!error)
                error = keepBackup(at.registryBackup, *registryBytes, registryBackups);
            if (error) {
                emitLog(writeFailed + QStringLiteral("备份 ") + at.registry + QStringLiteral(" 失败（") + *error
                        + QStringLiteral("），未改动"));
                return;
            }
        }
        if (const auto error = writeAtomically(at.registry, *registration.bytes)) {
            emitLog(writeFailed + *error);
            return;
        }
    }
    emitLog(QStringLiteral("WPS 加载项已注册: ") + at.registry);
    writeAddinFolder(at);
}

void WpsObjectModelBridge::Server::cleanBlockList(const WpsAddinLocations &at)
{
    for (const QString &path : {at.blockList, at.blockListBackup}) {
        if (const auto link = symlinkBelow(at.jsaddons, path)) {
            emitLog(notFollowed(*link));
            return;
        }
    }
    const auto blockList = readUtf8(at.blockList);
    if (!blockList)
        return;
    if (!exists(at.blockListBackup))
        writeAtomically(at.blockListBackup, blockList->toUtf8());
    writeAtomically(at.blockList, withoutLoopbackEntries(*blockList).toUtf8());
    emitLog(QStringLiteral("已清理 WPS 主机黑名单里的本机条目"));
}

void WpsObjectModelBridge::Server::writeAddinFolder(const WpsAddinLocations &at)
{
    const QString script = security_ ? security_->renderBridgeJs() : QString();
    const std::pair<QString, QByteArray> files[] = {
        {QStringLiteral("manifest.xml"), manifestDocument().toUtf8()},
        {QStringLiteral("ribbon.xml"), ribbonDocument().toUtf8()},
        {QStringLiteral("js/main.js"), script.toUtf8()},
        {QStringLiteral("main.js"), script.toUtf8()},
        {QStringLiteral("index.html"), folderIndexPage().toUtf8()},
    };
    if (const auto link = symlinkBelow(at.jsaddons, at.addinFolder + QStringLiteral("/js"))) {
        emitLog(notFollowed(*link));
        return;
    }
    makeFolders(at.addinFolder + QStringLiteral("/js"));
    for (const auto &[name, bytes] : files) {
        const QString path = at.addinFolder + u'/' + name;
        if (const auto link = symlinkBelow(at.addinFolder, path)) {
            emitLog(notFollowed(*link));
            continue;
        }
        const bool holdsToken = name.endsWith(QLatin1String("main.js"));
        writeAtomically(path, bytes, holdsToken ? std::optional(ownerOnly) : std::nullopt);
    }
    emitLog(QStringLiteral("本地加载项目录已写入: ") + at.addinFolder);
}

std::optional<QByteArray> WpsObjectModelBridge::Server::packageZipData()
{
    if (cachedZip_)
        return cachedZip_;
    // Whoever asks again gets the same answer, without another run.
    if (packageFailed_)
        return std::nullopt;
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
    // An unfinished run may have left half an archive. A run ended because the bridge goes
    // says nothing of the next one.
    if (zip.cancelled)
        return std::nullopt;
    const auto bytes = zip.started && !zip.timedOut ? readBytes(packageFile) : std::nullopt;
    if (!bytes || bytes->isEmpty()) {
        packageFailed_ = true;
        return std::nullopt;
    }
    cachedZip_ = *bytes;
    emitLog(QStringLiteral("已生成离线加载项 package.zip %1B").arg(bytes->size()));
    return cachedZip_;
}
