#include "Wps/WpsAddinLocations.h"
#include "WpsBridgeSecurity.h"
#include "ZipArchive.h"
#include "support/Http/RunningWpsBridge.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Registration in WPS's add-on folder, on a temporary home, as each ready listener runs it.
namespace {

const QString entry =
    QStringLiteral("<jsplugin name=\"QuorPPTPageBridge\" type=\"wpp\" url=\"file://\" enable=\"enable_dev\"/>");
const QString freshRegistry =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins>\n  ") + entry + "\n</jsplugins>";
const QString writeFailed = QStringLiteral("WPS 加载项写入失败（将以进程直读模式接管）: ");
const QString cleaned = QStringLiteral("已清理 WPS 主机黑名单里的本机条目");

std::optional<QByteArray> contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int mode(const QString &path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

QStringList filesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

// The console lines a launch gave before its ready line.
QStringList installerLines(const RunningWpsBridge &bridge)
{
    QStringList lines;
    for (const QString &line : bridge.logs) {
        if (line.startsWith("WPS 精确页码桥已就绪"))
            break;
        lines.append(line);
    }
    return lines;
}

// A home where WPS has run: its data folder exists.
struct WpsHome
{
    WpsHome() : at(home.path()) { QDir().mkpath(at.dataFolder); }

    QTemporaryDir home;
    WpsAddinLocations at;
};

class WpsAddinInstallerTest : public ::testing::Test, protected WpsHome
{
};

TEST(WpsAddinInstallerWithoutWpsTest, MissingDataFolderWritesNothing)
{
    RunningWpsBridge bridge;
    ASSERT_TRUE(bridge.start());
    EXPECT_EQ(filesUnder(bridge.homeFolder()), QStringList());
    EXPECT_EQ(installerLines(bridge), QStringList());
}

TEST_F(WpsAddinInstallerTest, FreshRegistryAndAddinFolder)
{
    RunningWpsBridge bridge({}, home.path());
    ASSERT_TRUE(bridge.start());

    EXPECT_EQ(contents(at.registry), freshRegistry.toUtf8());
    EXPECT_EQ(freshRegistry.size(), 147);
    EXPECT_FALSE(QFileInfo::exists(at.backupFolder));
    EXPECT_EQ(installerLines(bridge), (QStringList{"WPS 加载项已注册: " + at.registry, "本地加载项目录已写入: " + at.addinFolder}));

    const QByteArray script = WpsBridgeSecurity(bridge.port, bridge.token).renderBridgeJs().toUtf8();
    const QString folder = at.addinFolder + '/';
    EXPECT_EQ(filesUnder(at.addinFolder),
              (QStringList{"index.html", "js", "js/main.js", "main.js", "manifest.xml", "ribbon.xml"}));
    EXPECT_EQ(contents(folder + "manifest.xml"), WpsObjectModelBridge::manifestDocument().toUtf8());
    EXPECT_EQ(contents(folder + "ribbon.xml"), WpsObjectModelBridge::ribbonDocument().toUtf8());
    EXPECT_EQ(contents(folder + "index.html"),
              QByteArray(R"(<!doctype html><html><head><meta charset="utf-8"><script src="main.js"></script></head><body></body></html>)"));
    EXPECT_EQ(contents(folder + "js/main.js"), script);
    EXPECT_EQ(contents(folder + "main.js"), script);
    // The script holds the token: the owner's alone. The rest is ordinary.
    EXPECT_EQ(mode(folder + "js/main.js"), 0600);
    EXPECT_EQ(mode(folder + "main.js"), 0600);
    EXPECT_NE(mode(folder + "manifest.xml") & 0044, 0);
}

TEST_F(WpsAddinInstallerTest, ExistingRegistryIsBackedUpAndRegisteredOnce)
{
    const QByteArray before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins>\n"
                              "  <jsplugin name=\"Other\" type=\"et\" url=\"https://other.example/\"/>\n"
                              "  <jspluginonline name=\"QuorPPTPageBridge\" url=\"https://x.example/\"/>\n"
                              "  <jspluginonline type=\"wpp\" name=\"QuorPPTPageBridge\" url=\"y\">\n  </jspluginonline>\n"
                              "  <jspluginonline name=\"Kept\" url=\"z\"/>\n"
                              "</jsplugins>";
    put(at.registry, before);
    put(at.addinFolder + "/main.js", "old script");
    QFile::setPermissions(at.addinFolder + "/main.js", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    const QByteArray after = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins>\n"
                             "  <jsplugin name=\"Other\" type=\"et\" url=\"https://other.example/\"/>\n"
                             "  \n  \n"
                             "  <jspluginonline name=\"Kept\" url=\"z\"/>\n"
                             "  " + entry.toUtf8() + "\n</jsplugins>";
    {
        RunningWpsBridge first({}, home.path());
        ASSERT_TRUE(first.start());
        EXPECT_EQ(contents(at.registry), after);
        EXPECT_EQ(contents(at.registryBackup), before);
        EXPECT_EQ(mode(at.addinFolder + "/main.js"), 0600);
    }
    // The next launch replaces its own entry and keeps the first backup.
    RunningWpsBridge second({}, home.path());
    ASSERT_TRUE(second.start());
    EXPECT_EQ(contents(at.registry), after);
    EXPECT_EQ(contents(at.registryBackup), before);
    EXPECT_EQ(contents(at.addinFolder + "/main.js"),
              WpsBridgeSecurity(second.port, second.token).renderBridgeJs().toUtf8());
}

TEST(WpsAddinRegistryTest, RegistryTexts)
{
    const struct
    {
        const char *name;
        std::optional<QByteArray> before;
        QByteArray after;
        std::optional<QByteArray> backup;
    } rows[] = {
        {"online entry only", "<jsplugins><jspluginonline name=\"QuorPPTPageBridge\" url=\"x\"/></jsplugins>",
         "<jsplugins>  " + entry.toUtf8() + "\n</jsplugins>",
         "<jsplugins><jspluginonline name=\"QuorPPTPageBridge\" url=\"x\"/></jsplugins>"},
        {"our entry from an older launch", "<jsplugins>\n  " + entry.toUtf8() + "\n</jsplugins>",
         "<jsplugins>\n  " + entry.toUtf8() + "\n</jsplugins>", "<jsplugins>\n  " + entry.toUtf8() + "\n</jsplugins>"},
        {"no registry", std::nullopt, freshRegistry.toUtf8(), std::nullopt},
        {"empty registry", "", freshRegistry.toUtf8(), std::nullopt},
        // Replaced, but what it held is kept.
        {"not a registry", "<plugins/>", freshRegistry.toUtf8(), "<plugins/>"},
        {"not UTF-8", "\xff\xfe<jsplugins></jsplugins>", freshRegistry.toUtf8(), "\xff\xfe<jsplugins></jsplugins>"},
        // Nowhere to put the entry: no end tag, or only one before the start.
        {"no end tag", "<jsplugins>\n  <jsplugin name=\"Other\" url=\"x\"/>\n", freshRegistry.toUtf8(),
         "<jsplugins>\n  <jsplugin name=\"Other\" url=\"x\"/>\n"},
        {"end tag first", "</jsplugins><jsplugins>", freshRegistry.toUtf8(), "</jsplugins><jsplugins>"},
    };
    for (const auto &row : rows) {
        const WpsHome wps;
        const WpsAddinLocations &at = wps.at;
        if (row.before)
            put(at.registry, *row.before);
        RunningWpsBridge bridge({}, wps.home.path());
        ASSERT_TRUE(bridge.start()) << row.name;
        EXPECT_EQ(contents(at.registry), row.after) << row.name;
        EXPECT_EQ(contents(at.registryBackup), row.backup) << row.name;
        // Reported registered, and so it is.
        EXPECT_TRUE(installerLines(bridge).contains(QStringLiteral("WPS 加载项已注册: ") + at.registry)) << row.name;
        EXPECT_TRUE(contents(at.registry).value_or(QByteArray()).contains(entry.toUtf8())) << row.name;
    }
}

TEST(WpsAddinRegistryTest, BlockListLosesLoopbackEntries)
{
    const struct
    {
        const char *name;
        std::optional<QByteArray> before;
        std::optional<QByteArray> after;
        bool cleans; // read as text: backed up, rewritten and reported
    } rows[] = {
        {"loopback lines", "127.0.0.1:18421\n  LocalHost:80\n10.0.0.8\na127.0.0.1b", "10.0.0.8", true},
        {"CR LF ends", "a.example\r\nb.example\r\n", "a.example\n\nb.example\n\n", true},
        {"other breaks", QByteArray("x\xe2\x80\xa8localhost\x0b" "y\xc2\x85z"), "x\ny\nz", true},
        {"nothing to remove", "10.0.0.8", "10.0.0.8", true},
        {"not UTF-8", "127.0.0.1\n\xff", "127.0.0.1\n\xff", false},
        {"missing", std::nullopt, std::nullopt, false},
    };
    for (const auto &row : rows) {
        const WpsHome wps;
        const WpsAddinLocations &at = wps.at;
        if (row.before)
            put(at.blockList, *row.before);
        RunningWpsBridge bridge({}, wps.home.path());
        ASSERT_TRUE(bridge.start()) << row.name;
        EXPECT_EQ(contents(at.blockList), row.after) << row.name;
        EXPECT_EQ(contents(at.blockListBackup), row.cleans ? row.before : std::nullopt) << row.name;
        EXPECT_EQ(installerLines(bridge).indexOf(cleaned), row.cleans ? 0 : -1) << row.name;
    }
}

TEST_F(WpsAddinInstallerTest, FailuresStopTheInstallerWhereTheyHappen)
{
    {
        // The add-on folder cannot be made: a file stands where a folder must be.
        QTemporaryDir otherHome;
        const WpsAddinLocations other(otherHome.path());
        put(other.dataFolder + "/.kingsoft", "a file");
        RunningWpsBridge bridge({}, otherHome.path());
        ASSERT_TRUE(bridge.start());
        const QStringList lines = installerLines(bridge);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(writeFailed) && lines[0].size() > writeFailed.size()) << lines[0].toStdString();
    }
    // The registry cannot be written: the block list is already clean, the folder not written.
    QDir().mkpath(at.registry);
    put(at.blockList, "127.0.0.1\nkept");
    RunningWpsBridge bridge({}, home.path());
    ASSERT_TRUE(bridge.start());
    const QStringList lines = installerLines(bridge);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], cleaned);
    EXPECT_TRUE(lines[1].startsWith(writeFailed)) << lines[1].toStdString();
    EXPECT_EQ(contents(at.blockList), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(at.addinFolder));
}

TEST(WpsAddinPackageTest, BuiltOnceInAPrivateFolder)
{
    RunningWpsBridge bridge;
    ASSERT_TRUE(bridge.start());
    const HttpReply first = bridge.send("GET", "/package.zip");
    ASSERT_EQ(first.statusLine, "HTTP/1.1 200 OK");
    const QStringList folders = QDir(bridge.temporaryFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(folders[0].startsWith("quor-wps-addon-"));
    const QString folder = bridge.temporaryFolder() + '/' + folders[0];
    EXPECT_EQ(mode(folder), 0700);

    auto package = ZipArchive::openData(first.body, {.entries = 16, .entryBytes = 1 << 20, .totalBytes = 1 << 22});
    ASSERT_TRUE(package);
    QStringList listed = package->names();
    listed.removeAll("js/");
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"index.html", "js/main.js", "manifest.xml", "ribbon.xml"}));
    const auto member = [&](const QString &name) { return package->read(name).value_or(QByteArray()); };
    EXPECT_EQ(member("js/main.js"), WpsBridgeSecurity(bridge.port, bridge.token).renderBridgeJs().toUtf8());
    EXPECT_EQ(member("index.html"), WpsObjectModelBridge::indexPage().toUtf8());
    EXPECT_EQ(member("ribbon.xml"), WpsObjectModelBridge::ribbonDocument().toUtf8());
    EXPECT_EQ(member("manifest.xml"), WpsObjectModelBridge::manifestDocument().toUtf8());

    // Served from memory from then on.
    QFile::remove(folder + "/QuorPPTPageBridge.zip");
    EXPECT_EQ(bridge.send("GET", "/addon/package.zip").body, first.body);
    const QString built = QStringLiteral("已生成离线加载项 package.zip %1B").arg(first.body.size());
    ASSERT_TRUE(bridge.logsAfter("/ribbon.xml"));
    EXPECT_EQ(bridge.logs.count(built), 1);
}

// Info-ZIP takes default options from the user's environment: with ZIPOPT and ZIP set in the
// shell that started the application, the package is the same package all the same.
TEST(WpsAddinPackageTest, TheUsersZipSettingsDoNotReachThePackage)
{
    const QList<std::pair<QByteArray, QByteArray>> settings = {{"ZIPOPT", "-j"}, {"ZIP", "-0 -l"}};
    for (const auto &[name, value] : settings)
        qputenv(name.constData(), value);
    RunningWpsBridge bridge;
    const bool started = bridge.start();
    const HttpReply reply = started ? bridge.send("GET", "/package.zip") : HttpReply();
    for (const auto &[name, value] : settings)
        qunsetenv(name.constData());
    ASSERT_TRUE(started);
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    auto package = ZipArchive::openData(reply.body, {.entries = 16, .entryBytes = 1 << 20, .totalBytes = 1 << 22});
    ASSERT_TRUE(package);
    QStringList listed = package->names();
    listed.removeAll("js/");
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"index.html", "js/main.js", "manifest.xml", "ribbon.xml"}));
    EXPECT_EQ(package->read("index.html").value_or(QByteArray()), WpsObjectModelBridge::indexPage().toUtf8());
}

TEST(WpsAddinPackageTest, WithoutZipTheRouteFails)
{
    WpsBridgeEnvironment environment;
    environment.programs.zip = "/nonexistent/zip";
    RunningWpsBridge bridge(environment);
    ASSERT_TRUE(bridge.start());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HttpReply reply = bridge.send("GET", "/package.zip");
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(reply.headers.value("content-type"), "text/plain");
        EXPECT_EQ(reply.body, "zip failed");
    }
    ASSERT_TRUE(bridge.logsAfter("/ribbon.xml"));
    EXPECT_TRUE(bridge.logs.filter("package.zip ").isEmpty());
}

} // namespace
