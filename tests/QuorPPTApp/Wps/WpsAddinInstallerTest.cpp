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

QByteArray utf16(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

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
    const QByteArray other = "<jsplugin name=\"Other\" type=\"et\" url=\"https://other.example/\"/>";
    const QByteArray ours = entry.toUtf8();
    const struct
    {
        const char *name;
        std::optional<QByteArray> before;
        QByteArray after;
        std::optional<QByteArray> backup;
    } rows[] = {
        {"online entry only", "<jsplugins><jspluginonline name=\"QuorPPTPageBridge\" url=\"x\"/></jsplugins>",
         "<jsplugins>  " + ours + "\n</jsplugins>",
         "<jsplugins><jspluginonline name=\"QuorPPTPageBridge\" url=\"x\"/></jsplugins>"},
        // Already registered: nothing changes, so nothing is backed up.
        {"our entry from an older launch", "<jsplugins>\n  " + ours + "\n</jsplugins>",
         "<jsplugins>\n  " + ours + "\n</jsplugins>", std::nullopt},
        {"two entries of ours", "<jsplugins>\n  " + ours + "\n  " + ours + "\n  " + other + "\n</jsplugins>",
         "<jsplugins>\n  " + other + "\n  " + ours + "\n</jsplugins>",
         "<jsplugins>\n  " + ours + "\n  " + ours + "\n  " + other + "\n</jsplugins>"},
        {"no registry", std::nullopt, freshRegistry.toUtf8(), std::nullopt},
        {"empty registry", "", freshRegistry.toUtf8(), std::nullopt},
        {"white space only", " \n\t\n", freshRegistry.toUtf8(), " \n\t\n"},
        // Any attributes and spacing in the start and the end tag, a byte-order mark, CR LF.
        {"attributes", "<jsplugins version=\"1\">" + other + "</jsplugins>",
         "<jsplugins version=\"1\">" + other + "  " + ours + "\n</jsplugins>",
         "<jsplugins version=\"1\">" + other + "</jsplugins>"},
        {"spacing", "<jsplugins >\n" + other + "\n</jsplugins >", "<jsplugins >\n" + other + "\n  " + ours + "\n</jsplugins >",
         "<jsplugins >\n" + other + "\n</jsplugins >"},
        {"self-closed", "<?xml version=\"1.0\"?>\n<jsplugins />", "<?xml version=\"1.0\"?>\n<jsplugins >  " + ours + "\n</jsplugins>",
         "<?xml version=\"1.0\"?>\n<jsplugins />"},
        {"byte-order mark", "\xEF\xBB\xBF<jsplugins>" + other + "</jsplugins>",
         "\xEF\xBB\xBF<jsplugins>" + other + "  " + ours + "\n</jsplugins>", "\xEF\xBB\xBF<jsplugins>" + other + "</jsplugins>"},
        {"CR LF", "<jsplugins>\r\n  " + other + "\r\n</jsplugins>\r\n",
         "<jsplugins>\r\n  " + other + "\r\n  " + ours + "\r\n</jsplugins>\r\n", "<jsplugins>\r\n  " + other + "\r\n</jsplugins>\r\n"},
        // The real element only: not an end tag in a comment or in CDATA, nor an entry of
        // ours inside another add-on's.
        {"end tags in a comment and in CDATA",
         "<jsplugins><!-- </jsplugins> " + ours + " --><x><![CDATA[</jsplugins>]]></x></jsplugins>",
         "<jsplugins><!-- </jsplugins> " + ours + " --><x><![CDATA[</jsplugins>]]></x>  " + ours + "\n</jsplugins>",
         "<jsplugins><!-- </jsplugins> " + ours + " --><x><![CDATA[</jsplugins>]]></x></jsplugins>"},
        {"our name deeper down", "<jsplugins><group>" + ours + "</group></jsplugins>",
         "<jsplugins><group>" + ours + "</group>  " + ours + "\n</jsplugins>", "<jsplugins><group>" + ours + "</group>"
         "</jsplugins>"},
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
        EXPECT_TRUE(installerLines(bridge).contains(QStringLiteral("WPS 加载项已注册: ") + at.registry)) << row.name;
    }
}

// A registry that does not read as one in UTF-8 is left as it is, backed up or not, and the
// console says why nothing was registered.
TEST(WpsAddinRegistryTest, ARegistryItCannotReadIsLeftAlone)
{
    const QByteArray other = "<jsplugin name=\"其他\" type=\"et\" url=\"https://other.example/\"/>";
    const struct
    {
        const char *name;
        QByteArray before;
        const char *reason;
    } rows[] = {
        {"UTF-16 with its mark", QByteArray("\xFF\xFE") + utf16("<jsplugins>" + other + "</jsplugins>"), "不是 UTF-8 文本"},
        {"UTF-16 without one", utf16("<jsplugins>" + other + "</jsplugins>"), "不是 UTF-8 文本"},
        {"UTF-16 in ASCII", utf16("<jsplugins><jsplugin name=\"Other\"/></jsplugins>"), "不是能读懂的加载项注册表（第 1 行："},
        {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><jsplugins><jsplugin name=\"\xC6\xE4\xCB\xFB\"/></jsplugins>",
         "不是 UTF-8 文本"},
        {"declared GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><jsplugins>" + other + "</jsplugins>",
         "声明的编码是 GBK，不是 UTF-8"},
        {"no end tag", "<jsplugins>\n  " + other + "\n", "不是能读懂的加载项注册表（第 3 行："},
        {"end tag first", "</jsplugins><jsplugins>", "不是能读懂的加载项注册表（第 1 行："},
        {"another root", "<plugins>" + other + "</plugins>", "根元素是 <plugins>，不是 <jsplugins>"},
        {"text only", "jsplugins", "不是能读懂的加载项注册表（第 1 行："},
        {"a document type", "<!DOCTYPE jsplugins [<!ENTITY e \"x\">]><jsplugins>" + other + "</jsplugins>",
         "含文档类型声明（DTD）"},
    };
    for (const auto &row : rows) {
        const WpsHome wps;
        const WpsAddinLocations &at = wps.at;
        put(at.registry, row.before);
        RunningWpsBridge bridge({}, wps.home.path());
        ASSERT_TRUE(bridge.start()) << row.name;
        EXPECT_EQ(contents(at.registry), row.before) << row.name;
        EXPECT_FALSE(QFileInfo::exists(at.backupFolder)) << row.name;
        const QStringList lines = installerLines(bridge);
        ASSERT_EQ(lines.size(), 1) << row.name << ": " << lines.join(" | ").toStdString();
        EXPECT_TRUE(lines[0].startsWith(writeFailed + at.registry + ' ' + QString::fromUtf8(row.reason)))
            << row.name << ": " << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("，未改动"))) << row.name;
        EXPECT_FALSE(QFileInfo::exists(at.addinFolder)) << row.name;
    }
}

// Every run that changes the registry keeps what it held first: the newest three.
TEST_F(WpsAddinInstallerTest, EveryChangeIsBackedUpTheLastThreeKept)
{
    const auto registry = [](const char *other) {
        return QByteArray("<jsplugins>\n  <jsplugin name=\"") + other + "\" url=\"x\"/>\n</jsplugins>";
    };
    const auto registeredWith = [](const char *other) {
        return QByteArray("<jsplugins>\n  <jsplugin name=\"") + other + "\" url=\"x\"/>\n  " + entry.toUtf8()
            + "\n</jsplugins>";
    };
    const char *others[] = {"A", "B", "C", "D"};
    for (const char *name : others) {
        // WPS writes its registry anew between two launches, without our entry.
        put(at.registry, registry(name));
        RunningWpsBridge bridge({}, home.path());
        ASSERT_TRUE(bridge.start());
        EXPECT_EQ(contents(at.registry), registeredWith(name));
    }
    EXPECT_EQ(contents(at.registryBackup), registry("D"));
    EXPECT_EQ(contents(at.registryBackup + ".1"), registry("C"));
    EXPECT_EQ(contents(at.registryBackup + ".2"), registry("B"));
    EXPECT_FALSE(QFileInfo::exists(at.registryBackup + ".3"));

    // A launch that finds it registered changes nothing and keeps the backups as they are.
    RunningWpsBridge again({}, home.path());
    ASSERT_TRUE(again.start());
    EXPECT_EQ(contents(at.registry), registeredWith("D"));
    EXPECT_EQ(contents(at.registryBackup), registry("D"));
    EXPECT_EQ(contents(at.registryBackup + ".1"), registry("C"));
}

// Links in WPS's folder are reported, never followed: what they lead to stays as it was.
TEST_F(WpsAddinInstallerTest, SymbolicLinksAreNotFollowed)
{
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath("publish.xml");
    const QByteArray registry = "<jsplugins>\n</jsplugins>";
    put(elsewhere, registry);
    const auto link = [](const QString &target, const QString &at) {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    };
    {
        link(elsewhere, at.registry);
        RunningWpsBridge bridge({}, home.path());
        ASSERT_TRUE(bridge.start());
        EXPECT_EQ(contents(elsewhere), registry);
        EXPECT_TRUE(QFileInfo(at.registry).isSymLink());
        EXPECT_EQ(installerLines(bridge), QStringList{writeFailed + at.registry + QStringLiteral(" 是符号链接，未跟随，未改动")});
        QFile::remove(at.registry);
    }
    {
        // A dangling link does not make its target.
        link(outside.filePath("nothing.xml"), at.registry);
        RunningWpsBridge bridge({}, home.path());
        ASSERT_TRUE(bridge.start());
        EXPECT_FALSE(QFileInfo::exists(outside.filePath("nothing.xml")));
        QFile::remove(at.registry);
    }
    {
        // The block list and one of the add-on's files lead out too; the registry is ours.
        const QString outsideList = outside.filePath("block.ini");
        put(outsideList, "127.0.0.1\n");
        link(outsideList, at.blockList);
        const QString outsideScript = outside.filePath("main.js");
        put(outsideScript, "theirs");
        link(outsideScript, at.addinFolder + "/main.js");
        RunningWpsBridge bridge({}, home.path());
        ASSERT_TRUE(bridge.start());
        EXPECT_EQ(contents(outsideList), QByteArray("127.0.0.1\n"));
        EXPECT_EQ(contents(outsideScript), QByteArray("theirs"));
        EXPECT_EQ(contents(at.registry), freshRegistry.toUtf8());
        EXPECT_EQ(contents(at.addinFolder + "/js/main.js"),
                  WpsBridgeSecurity(bridge.port, bridge.token).renderBridgeJs().toUtf8());
        EXPECT_EQ(installerLines(bridge),
                  (QStringList{at.blockList + " 是符号链接，未跟随", "WPS 加载项已注册: " + at.registry,
                               at.addinFolder + "/main.js 是符号链接，未跟随", "本地加载项目录已写入: " + at.addinFolder}));
    }
    {
        // The add-on folder itself, or the folder of every add-on.
        QTemporaryDir otherHome;
        const WpsAddinLocations there(otherHome.path());
        QDir().mkpath(there.dataFolder + "/.kingsoft");
        link(outside.path(), there.jsaddons);
        RunningWpsBridge bridge({}, otherHome.path());
        ASSERT_TRUE(bridge.start());
        EXPECT_EQ(installerLines(bridge), QStringList{writeFailed + there.jsaddons + " 是符号链接，未跟随"});
        EXPECT_EQ(contents(elsewhere), registry);
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                  (QStringList{"block.ini", "main.js", "publish.xml"}));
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

    // However often it is asked, nothing stays open behind a failed build.
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/dev/fd")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = openDescriptors();
    for (int attempt = 0; attempt < 100; ++attempt)
        ASSERT_EQ(bridge.send("GET", "/package.zip").body, "zip failed");
    // Each was answered; the last connections close as their peer's end reaches the bridge.
    EXPECT_TRUE(bridge.waitFor([&] { return openDescriptors() <= before; })) << openDescriptors() << " were " << before;
}

// A zip that runs but makes no package is run once: the route remembers the failure.
TEST(WpsAddinPackageTest, AFailedBuildIsNotTriedAgain)
{
    QTemporaryDir folder;
    const QString runs = folder.filePath("runs");
    const QString zip = folder.filePath("zip");
    QFile script(zip);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho run >> '" + QFile::encodeName(runs) + "'\nexit 12\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WpsBridgeEnvironment environment;
    environment.programs.zip = zip;
    RunningWpsBridge bridge(environment);
    ASSERT_TRUE(bridge.start());
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(bridge.send("GET", "/package.zip").body, "zip failed");
    EXPECT_EQ(contents(runs), QByteArray("run\n"));
}

} // namespace
