#include "Updates/UpdateCenter.h"

#include "QtScheduler.h"
#include "support/Fakes/FakeAdb.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Http/FakeHttpServer.h"
#include "support/Http/LoopbackHttpServer.h"
#include "support/Time/RealTimeBounds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {


// The hex comes out in lower case. Tests that need the other case convert it themselves.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A missing digest or size leaves its key out of the object altogether, instead of writing a null,
// so a test can tell an absent value from a wrong one.
QJsonObject entryJson(const QString &version, const QString &url, const std::optional<QString> &sha256 = std::nullopt,
                      const std::optional<qint64> &size = std::nullopt)
{
    QJsonObject entry{{"version", version}, {"url", url}, {"build", 7}};
    if (sha256)
        entry.insert("sha256", *sha256);
    if (size)
        entry.insert("size", *size);
    return entry;
}

// With neither entry given, the result still holds "updated" and is a readable manifest. Tests use
// that form as the answer that offers nothing new.
QByteArray manifestJson(const std::optional<QJsonObject> &mac, const std::optional<QJsonObject> &glasses)
{
    QJsonObject manifest{{"updated", "2025-03-01"}};
    if (mac)
        manifest.insert("mac", *mac);
    if (glasses)
        manifest.insert("glasses", *glasses);
    return QJsonDocument(manifest).toJson();
}

class UpdateCenterTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that never opened its port.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    UpdateCenter::Environment environment()
    {
        // The clock moves one second on each read: the first gives 09:30:01, the second 09:30:02.
        // Two checks therefore never share a time, and clockReads tells which read produced a
        // given value.
        return {
            .main = mainThread,
            .worker = worker,
            .settings = settings,
            .server = server.url(),
            .adbCandidates = {adb.path()},
            .temporaryFolder = temporary.path(),
            .shortVersion = QStringLiteral("4.1.7"),
            .bundleVersion = QStringLiteral("12"),
            .wallClock = [this] { return QDateTime(QDate(2025, 3, 4), QTime(9, 30)).addSecs(++clockReads); },
        };
    }
    // May be called repeatedly within a test. The new center is built before the assignment
    // destroys the previous one, and statuses keeps what earlier centers showed until a test
    // clears it.
    void makeCenter(UpdateCenter::Environment env)
    {
        center = std::make_unique<UpdateCenter>(std::move(env));
        // The lambda reads the text through the fixture's pointer, so it has to be connected after
        // the assignment. Whatever the constructor might emit is not recorded.
        QObject::connect(center.get(), &UpdateCenter::statusLineChanged, [this] { statuses.append(center->statusLine()); });
    }
    // Builds the default center only on first use, so a test that wants another environment can
    // call makeCenter first and still use the helpers below.
    UpdateCenter &made()
    {
        if (!center)
            makeCenter(environment());
        return *center;
    }

    // Keeps the event loop running while it waits. A plain blocking wait would hold up the very
    // events that make the condition true. The result is false if the limit passes first.
    bool waitFor(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, RealTimeBounds::hangMilliseconds);
    }

    void serveManifest(const QByteArray &json) { server.setResponse("/ppt/version.json", {200, json}); }
    // One whole check.
    void check()
    {
        made().check();
        // The flag has to be up as soon as the call returns; otherwise the wait below could end
        // before the check began. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(made().checking());
        ASSERT_TRUE(waitFor([this] { return !center->checking(); }));
    }
    // A manifest naming the package at /apk/glasses.apk, served as `served`.
    void offerGlasses(const QByteArray &served, const QJsonObject &entry)
    {
        // The package can be replaced after this returns, because a check reads only the manifest
        // and the download waits for the install.
        server.setResponse("/apk/glasses.apk", {200, served});
        serveManifest(manifestJson(std::nullopt, entry));
        check();
        ASSERT_TRUE(center->manifest() && center->manifest()->glasses);
    }
    // Describes the served bytes truthfully, but with the digest in upper case. Installs that
    // succeed through this overload thus also show that the case of the hex digits does not
    // matter.
    void offerGlasses(const QByteArray &served, const QString &version = QStringLiteral("4.2.0"))
    {
        offerGlasses(served, entryJson(version, server.url("/apk/glasses.apk").toString(), digestOf(served).toUpper(),
                                       served.size()));
    }
    // One whole install; the status texts it showed.
    QStringList install()
    {
        // Drops the texts of the preceding check, so the returned list begins with the install's
        // own first text.
        statuses.clear();
        center->installGlasses();
        // EXPECT is needed here because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(waitFor([this] { return !center->installing(); }));
        return statuses;
    }
    QStringList packagesLeft() const
    {
        // The System and Hidden filters bring in dangling links and dot files too, so a leftover
        // under an unusual name still makes an emptiness check fail.
        return QDir(temporary.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    MainThreadScheduler mainThread;
    SerialQueue worker{QStringLiteral("com.quor.mivodrane.updates")};
    MemorySettings settings;
    QTemporaryDir temporary;
    FakeAdb adb;
    FakeHttpServer server;
    QStringList statuses;
    // Runs on across all centers of a test and is never set back, so it equals the total number of
    // clock reads.
    int clockReads = 0;
    // Declared last and so destroyed first, while the schedulers, settings and server that it was
    // given still exist. Keep it below them.
    std::unique_ptr<UpdateCenter> center;
};

// The space after \x04 ends the hex escape; a hex digit in its place would be read as part of it.
const QByteArray package = QByteArray("PK\x03\x04 glasses package ") + QByteArray(300000, 'x');
const QString installing = QStringLiteral("正在用 ADB 安装到眼镜…");
const QString mismatch = QStringLiteral("下载的 APK 与版本信息不符，没有安装");

TEST_F(UpdateCenterTest, StartsEmptyAndReadsTheApplicationsVersionTexts)
{
    struct Row
    {
        std::optional<QString> shortVersion;
        std::optional<QString> bundleVersion;
        QString version;
        qint64 build;
    };
    // The build text must be a number as a whole: "12a" gives 0 rather than 12, while "+9" gives
    // 9. Missing texts give version "0" and build 0.
    const Row rows[] = {
        {QStringLiteral("4.1.7"), QStringLiteral("12"), "4.1.7", 12},
        {std::nullopt, std::nullopt, "0", 0},
        {QStringLiteral("5"), QStringLiteral("12a"), "5", 0},
        {QStringLiteral("5"), QStringLiteral("+9"), "5", 9},
    };
    for (const Row &row : rows) {
        UpdateCenter::Environment env = environment();
        env.shortVersion = row.shortVersion;
        env.bundleVersion = row.bundleVersion;
        UpdateCenter fresh(env);
        EXPECT_EQ(fresh.macVersion(), row.version);
        EXPECT_EQ(fresh.macBuild(), row.build);
        EXPECT_FALSE(fresh.manifest());
        EXPECT_FALSE(fresh.checking() || fresh.installing() || fresh.lastChecked());
        EXPECT_EQ(fresh.statusLine(), "");
        // No installed version is stored in these settings, so this is the built-in starting
        // value. Later tests compare offered versions with it.
        EXPECT_EQ(fresh.glassesInstalledVersion(), "4.1.10");
        EXPECT_FALSE(fresh.hasMacUpdate() || fresh.hasGlassesUpdate());
    }
    EXPECT_EQ(made().manifestURL(), server.url("/ppt/version.json"));
}

// Uses no fixture, since the shared center has its own environment. The test must not start a
// check on it, as that would go to the real server.
TEST(UpdateCenterShared, IsOneCenterOfTheApplicationAskingTheBuildsUpdateServer)
{
    UpdateCenter &shared = UpdateCenter::shared();
    EXPECT_EQ(&UpdateCenter::shared(), &shared);
    EXPECT_EQ(shared.parent()->parent(), qApp); // it goes with the application
    const QUrl server = UpdateCenter::defaultServer();
    EXPECT_EQ(server.scheme(), "https");
    EXPECT_FALSE(server.host().isEmpty());
    // The path is appended directly, so the default server's address must not end in a slash.
    EXPECT_EQ(shared.manifestURL().toString(), server.toString() + "/ppt/version.json");
    EXPECT_FALSE(shared.checking() || shared.installing() || shared.manifest());
}

TEST_F(UpdateCenterTest, ACheckPublishesTheManifestAndWhetherAnythingIsNewer)
{
    struct Row
    {
        std::optional<QString> mac;
        std::optional<QString> glasses;
        std::optional<QString> installed; // stored glassesInstalledVersion
        bool hasMac;
        bool hasGlasses;
    };
    // Versions compare by number, part by part: against the default 4.1.10, 4.1.11 is newer but
    // 4.1.9 is not, although it would sort later as text. An equal version is no update. In the
    // third row the stored 4.2 takes the default's place and is ahead of 4.1.11.
    const Row rows[] = {
        {std::nullopt, QStringLiteral("4.1.10"), std::nullopt, false, false},
        {std::nullopt, QStringLiteral("4.1.11"), std::nullopt, false, true},
        {std::nullopt, QStringLiteral("4.1.11"), QStringLiteral("4.2"), false, false},
        {QStringLiteral("4.1.7"), std::nullopt, std::nullopt, false, false},
        {QStringLiteral("4.1.8"), QStringLiteral("4.1.9"), std::nullopt, true, false},
        {std::nullopt, std::nullopt, std::nullopt, false, false},
    };
    for (const Row &row : rows) {
        // The old center goes before the settings change, so made() below builds one that starts
        // from this row's stored version.
        center.reset();
        statuses.clear();
        if (row.installed)
            settings.setValue(UpdateCenter::installedVersionKey, *row.installed);
        else
            settings.remove(UpdateCenter::installedVersionKey);
        const auto entry = [&](const std::optional<QString> &version) -> std::optional<QJsonObject> {
            if (!version)
                return std::nullopt;
            return entryJson(*version, QStringLiteral("https://cdn.example/x"));
        };
        serveManifest(manifestJson(entry(row.mac), entry(row.glasses)));
        made();
        // The spies are attached before the check so that they see its start as well as its end.
        QSignalSpy updates(center.get(), &UpdateCenter::updatesChanged);
        QSignalSpy checking(center.get(), &UpdateCenter::checkingChanged);
        check();
        ASSERT_TRUE(center->manifest());
        EXPECT_EQ(center->manifest()->mac.has_value(), row.mac.has_value());
        EXPECT_EQ(center->manifest()->updated, "2025-03-01");
        EXPECT_EQ(center->hasMacUpdate(), row.hasMac);
        EXPECT_EQ(center->hasGlassesUpdate(), row.hasGlasses);
        // Each check reads the clock once and the count runs on over the rows, so the third row
        // expects 09:30:03.
        EXPECT_EQ(center->lastChecked(), QDateTime(QDate(2025, 3, 4), QTime(9, 30)).addSecs(clockReads));
        // One signal covers the whole result, however many entries the manifest has. The checking
        // flag changes twice, once up and once down.
        EXPECT_EQ(updates.count(), 1);
        EXPECT_EQ(checking.count(), 2);
        EXPECT_EQ(statuses, (QStringList{"正在检查…", row.hasMac || row.hasGlasses ? "有新版本可用" : "已经是最新版"}));
    }
    // The request asks past any cache.
    EXPECT_TRUE(server.heads().last().startsWith("GET /ppt/version.json HTTP/1.1\r\n"));
    EXPECT_TRUE(server.heads().last().toLower().contains("cache-control: no-cache"));
}

TEST_F(UpdateCenterTest, AFailedCheckKeepsTheLastManifest)
{
    serveManifest(manifestJson(entryJson("9.0", "https://cdn.example/mac"), std::nullopt));
    check();
    // A copy, so the comparisons in the loop do not follow the center if its manifest changes.
    const std::optional<UpdateManifest> known = center->manifest();
    ASSERT_TRUE(known);

    struct Row
    {
        FakeHttpServer::Response response;
        QString status; // a prefix
    };
    // Four answers arrive but cannot be used, and share one text; the dropped connection has its
    // own. The padded row is valid JSON of a little over 2 MiB (2 << 20 bytes of padding).
    const Row rows[] = {
        {{200, R"({"mac":{"version":"9.1"}})"}, "版本信息读不出来"}, // no url
        {{404, "<html><body>Not Found</body></html>"}, "版本信息读不出来"},
        {{200, "[1,2]"}, "版本信息读不出来"},
        {{200, "{\"pad\":\"" + QByteArray(2 << 20, 'x') + "\"}"}, "版本信息读不出来"}, // past the size limit
        {FakeHttpServer::Response::droppedConnection(), "检查失败："},
    };
    for (const Row &row : rows) {
        server.setResponse("/ppt/version.json", row.response);
        // Taken before the check, since the clock advances on each read and the new time must be
        // strictly later.
        const std::optional<QDateTime> before = center->lastChecked();
        check();
        EXPECT_TRUE(center->statusLine().startsWith(row.status)) << center->statusLine().toStdString();
        EXPECT_EQ(center->manifest(), known);
        EXPECT_GT(center->lastChecked(), before); // whatever the outcome
    }

    // The HTTP status is not examined: a manifest is a manifest.
    server.setResponse("/ppt/version.json", {500, manifestJson(std::nullopt, std::nullopt)});
    check();
    EXPECT_EQ(center->statusLine(), "已经是最新版");
    // This manifest has no entries, so it also shows that a readable answer replaces the old
    // manifest completely: the Mac entry 9.0 is gone.
    EXPECT_EQ(center->manifest(), UpdateManifest::decode(manifestJson(std::nullopt, std::nullopt)));

    // The timeout runs from the start: a server that says nothing, and one that never stops
    // for long but would take minutes, both end there.
    const FakeHttpServer::Response slowAnswers[] = {
        FakeHttpServer::Response(200, manifestJson(std::nullopt, std::nullopt)).untilReleased(),
        FakeHttpServer::Response(200, "{\"pad\":\"" + QByteArray(4000, 'x') + "\"}").trickled(50),
    };
    // Each answer gets a new center with a short limit. A new center holds no manifest from the
    // checks above, so having none afterwards shows that the slow answer left nothing.
    for (const FakeHttpServer::Response &slow : slowAnswers) {
        server.setResponse("/ppt/version.json", slow);
        UpdateCenter::Environment env = environment();
        env.manifestTimeout = 0.5;
        makeCenter(env);
        check();
        EXPECT_EQ(center->statusLine(), "检查失败：请求超时") << (slow.held ? "silent" : "trickling");
        EXPECT_FALSE(center->manifest());
    }
}

// A manifest server that answers 200 MB, over TLS as the real one: little of it is read,
// with its length said or not.
TEST_F(UpdateCenterTest, AHugeManifestIsRefusedAfterLittleOfItCame)
{
    const std::optional<TlsIdentity> identity = TlsIdentity::make();
    ASSERT_TRUE(identity) << "the openssl command made no certificate";
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with its length" : "without its length");
        LoopbackHttpServer huge(
            [&](const LoopbackHttpServer::Request &) {
                LoopbackHttpServer::Reply reply{200, R"({"pad":")"};
                // 200 << 20 is 209,715,200 bytes. The reply is streamed, so the test need not hold
                // that much itself.
                reply.streamedBytes = qint64(200) << 20;
                reply.announcesLength = announced;
                return reply;
            },
            identity);
        UpdateCenter::Environment env = environment();
        env.server = QUrl(huge.origin());
        env.extraCertificates = {identity->certificate};
        makeCenter(env);
        check();
        EXPECT_EQ(center->statusLine(), "版本信息读不出来");
        // The bound is 16,777,216 bytes, far above the size a manifest may have, because a server
        // can hand over more than the client reads while socket buffers fill. It is still under a
        // tenth of the whole answer.
        EXPECT_LT(huge.streamedSoFar(), 16 << 20) << huge.streamedSoFar();
    }
}

TEST_F(UpdateCenterTest, ACheckWhileOneRunsDoesNothing)
{
    server.setResponse("/ppt/version.json", FakeHttpServer::Response(200, manifestJson(std::nullopt, std::nullopt)).untilReleased());
    made().check();
    // Waits until the request has reached the server, so the second call certainly falls while the
    // first check is unanswered.
    ASSERT_TRUE(waitFor([this] { return server.requestCount("/ppt/version.json") == 1; }));
    center->check();
    EXPECT_EQ(statuses, QStringList{"正在检查…"});
    server.release("/ppt/version.json");
    ASSERT_TRUE(waitFor([this] { return !center->checking(); }));
    EXPECT_EQ(center->statusLine(), "已经是最新版");
    // One check after the other: had the second call sent a request, it would be counted
    // before this one's answer.
    server.setResponse("/ppt/version.json", {200, manifestJson(std::nullopt, std::nullopt)});
    check();
    // One request from the first check and one from the last. Had the call in between counted,
    // there would be three. The clock reads below follow the same sum.
    EXPECT_EQ(server.requestCount("/ppt/version.json"), 2);
    EXPECT_EQ(clockReads, 2);
}

TEST_F(UpdateCenterTest, ChecksOverVerifiedHttpsAndRefusesARedirectToPlainHttp)
{
    const std::optional<FakeHttpServer::Identity> identity = FakeHttpServer::makeIdentity();
    ASSERT_TRUE(identity) << "the openssl command made no certificate";
    FakeHttpServer secure(identity);
    ASSERT_TRUE(secure.isListening());
    secure.setResponse("/ppt/version.json", {200, manifestJson(std::nullopt, entryJson("5.0", "https://cdn.example/g"))});

    UpdateCenter::Environment env = environment();
    env.server = secure.url();
    makeCenter(env); // trusts only the system's authorities
    check();
    EXPECT_TRUE(center->statusLine().startsWith("检查失败：")) << center->statusLine().toStdString();
    EXPECT_FALSE(center->manifest());

    // The same server and answer now succeed, so the failure above came from the certificate
    // alone.
    env.extraCertificates = {identity->certificate};
    makeCenter(env);
    check();
    EXPECT_EQ(center->statusLine(), "有新版本可用");

    // The redirect's target holds a perfectly readable manifest. Following it would end as "up to
    // date" and raise the request count, so both checks below would notice.
    serveManifest(manifestJson(std::nullopt, std::nullopt));
    secure.setResponse("/ppt/version.json",
                       {302, {}, {{"Location", server.url("/ppt/version.json").toEncoded()}}});
    check();
    EXPECT_TRUE(center->statusLine().startsWith("检查失败：")) << center->statusLine().toStdString();
    EXPECT_EQ(server.requestCount("/ppt/version.json"), 0);
    EXPECT_TRUE(center->hasGlassesUpdate()); // the manifest read over HTTPS stays
}

TEST_F(UpdateCenterTest, InstallsACheckedPackageAndRecordsItsVersion)
{
    // The carriage returns are deliberate: the success line has to be recognised with CRLF line
    // ends as well.
    adb.setInstallOutput("Performing Streamed Install\r\nSuccess\r\n");
    offerGlasses(package);
    ASSERT_TRUE(center->hasGlassesUpdate());
    // Created after the check, so the single signal counted below belongs to the install.
    QSignalSpy updates(center.get(), &UpdateCenter::updatesChanged);

    EXPECT_EQ(install(), (QStringList{"正在下载眼镜 APK…", installing, "眼镜已更新到 v4.2.0"}));
    const QString stored = QDir(temporary.path()).filePath("QuorPPT-Glasses-4.2.0.apk");
    EXPECT_EQ(adb.calls(), QStringList{"install -r " + stored});
    EXPECT_EQ(adb.installedPackage(), package);
    EXPECT_EQ(settings.text(UpdateCenter::installedVersionKey), "4.2.0");
    EXPECT_EQ(center->glassesInstalledVersion(), "4.2.0");
    EXPECT_FALSE(center->hasGlassesUpdate());
    EXPECT_EQ(updates.count(), 1);
    // Only the checked package is left, readable by this user alone.
    EXPECT_EQ(packagesLeft(), QStringList{"QuorPPT-Glasses-4.2.0.apk"});
    // Masks out the owner's bits and requires that none of the group's or others' remain.
    EXPECT_EQ(QFile::permissions(stored) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(UpdateCenterTest, APackageThatDoesNotMatchTheManifestNeverReachesAdb)
{
    adb.setInstallOutput("Success\n");
    const QString url = server.url("/apk/glasses.apk").toString();
    const QString digest = digestOf(package);
    struct Row
    {
        const char *name;
        QByteArray served;
        QJsonObject entry;
    };
    // Each row breaks one thing and keeps the rest right. The sizes are off by one byte either way
    // with a correct digest, so the size counts on its own. The malformed digest is the right one
    // with two extra digits, and has no size that could cause the refusal instead.
    const Row rows[] = {
        {"another digest", package, entryJson("4.2.0", url, digestOf("other"), package.size())},
        {"no digest", package, entryJson("4.2.0", url, std::nullopt, package.size())},
        {"shorter than its size", package, entryJson("4.2.0", url, digest, package.size() + 1)},
        {"longer than its size", package, entryJson("4.2.0", url, digest, package.size() - 1)},
        {"a malformed digest", package, entryJson("4.2.0", url, digest + "00", std::nullopt)},
    };
    for (const Row &row : rows) {
        offerGlasses(row.served, row.entry);
        EXPECT_EQ(install().last(), mismatch) << row.name;
        // A refused package is also deleted, not merely left uninstalled.
        EXPECT_EQ(packagesLeft(), QStringList()) << row.name;
    }
    EXPECT_EQ(adb.calls(), QStringList());
    EXPECT_FALSE(settings.value(UpdateCenter::installedVersionKey));

    // The digest alone, with no size, is enough.
    offerGlasses(package, entryJson("4.2.0", url, digest, std::nullopt));
    EXPECT_EQ(install().last(), "眼镜已更新到 v4.2.0");
}

TEST_F(UpdateCenterTest, TheInstallSucceedsOnlyOnAdbsSuccessLineAndExitStatusZero)
{
    const QByteArray progress = "Performing Streamed Install\n";
    const QByteArray longFailure = "adb: failed to install /tmp/x.apk: Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: "
                                   "Package com.halvo.prompter signatures do not match previously installed version; "
                                   "ignoring!]\n";
    const QByteArray unsuccessful = "adb: failed to install /tmp/x.apk: Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: "
                                    "Scanning was unsuccessful]\n";
    // Builds the expected text from the last 120 bytes of the trimmed output; the samples are
    // ASCII, so bytes and characters agree. Progress followed by "Success" is only 35 characters
    // and appears whole, with its inner line break, while the long failures lose their beginning.
    const auto failed = [](const QByteArray &output) {
        return "ADB 安装没成功：" + QString::fromUtf8(output.trimmed().right(120));
    };
    struct Row
    {
        QByteArray output;
        QByteArray errorOutput;
        int exitStatus;
        bool hangs;
        QString status;
    };
    // Standard output comes before standard error in the shown text. Success needs both the word
    // on its own and exit status 0, and either one without the other ends in the failure text.
    const Row rows[] = {
        {progress + "Success\n", "", 0, false, "眼镜已更新到 v4.2.0"},
        {"", "Success\n", 0, false, "眼镜已更新到 v4.2.0"}, // standard error counts too
        {"", "adb: no devices/emulators found\n", 1, false, failed("adb: no devices/emulators found")},
        {progress, longFailure, 1, false, failed(progress + longFailure)},
        // "success" inside another word, with or without the exit status saying so.
        {progress + unsuccessful, "", 1, false, failed(progress + unsuccessful)},
        {progress + unsuccessful, "", 0, false, failed(progress + unsuccessful)},
        {progress + "Success\n", "", 1, false, failed(progress + "Success")}, // the words alone are not enough
        {"\xff\xfe Success", "", 0, false, "ADB 安装没成功："}, // no UTF-8: no output
        {progress, "", 0, true, "ADB 安装没成功：Performing Streamed Install"}, // stopped at the timeout
    };
    for (const Row &row : rows) {
        adb.setInstallOutput(row.output, row.errorOutput, row.exitStatus);
        adb.setHangs(row.hangs);
        // Only a hanging adb meets the limit, which has to fall after it has printed.
        const double first = row.hangs ? 0.5 : RealTimeBounds::hangSeconds;
        // The time limit is a real one, so on a slow machine a hanging adb may be stopped before
        // it has printed. The callback returns false for such a run, as it says nothing about the
        // center.
        EXPECT_TRUE(RealTimeBounds::withGrowingLimit(first, [&](double limit) {
            UpdateCenter::Environment env = environment();
            env.adbTimeout = limit;
            makeCenter(env);
            // Clears what an earlier row or attempt recorded, so a version found afterwards comes
            // from this install.
            settings.remove(UpdateCenter::installedVersionKey);
            offerGlasses(package);
            // The fake adb is shared by all rows, so only growth over this count shows that it
            // answered in this run.
            const qsizetype answeredBefore = adb.answeredCalls().size();
            const QStringList shown = install();
            const QStringList expected{"正在下载眼镜 APK…", installing, row.status};
            if (adb.answeredCalls().size() == answeredBefore && shown != expected)
                return false;
            EXPECT_EQ(shown, expected);
            // Only the success text begins with these characters; the failure texts begin with
            // "ADB". A failed install must leave the setting absent.
            EXPECT_EQ(settings.text(UpdateCenter::installedVersionKey),
                      row.status.startsWith("眼镜") ? std::optional<QString>("4.2.0") : std::nullopt);
            return true;
        })) << row.status.toStdString();
    }
}

TEST_F(UpdateCenterTest, EveryFailureBeforeAdbEndsTheInstallWithItsText)
{
    const QString notFound = QStringLiteral("没找到 adb：先装 Android platform-tools，或直接下载 APK 扫码安装");
    QTemporaryDir elsewhere;
    QFile plain(elsewhere.filePath("adb"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly)); // a file that is not executable
    plain.close();
    struct Row
    {
        const char *name;
        QString adbProgram;
        QString temporaryFolder; // empty: the test's
        QString url;             // empty: the served package
        FakeHttpServer::Response download;
        QStringList statuses;
    };
    // The missing adb is noticed only after the download and its check, so those rows show the
    // installing text first. The 500 row serves the correct package, whose digest would match:
    // here, unlike for the manifest, the HTTP status decides.
    const Row rows[] = {
        {"no adb", elsewhere.filePath("none"), {}, {}, {200, package}, {"正在下载眼镜 APK…", installing, notFound}},
        {"adb not executable", plain.fileName(), {}, {}, {200, package}, {"正在下载眼镜 APK…", installing, notFound}},
        {"connection dropped", adb.path(), {}, {}, FakeHttpServer::Response::droppedConnection(), {"正在下载眼镜 APK…", "APK 下载失败"}},
        // An error page is no package, whatever its body.
        {"not found", adb.path(), {}, {}, {404, "<html><body>Not Found</body></html>"}, {"正在下载眼镜 APK…", "APK 下载失败"}},
        {"server error", adb.path(), {}, {}, {500, package}, {"正在下载眼镜 APK…", "APK 下载失败"}},
        {"no temporary folder", adb.path(), elsewhere.filePath("gone"), {}, {200, package},
         {"正在下载眼镜 APK…", "APK 存不下来"}},
        {"no link", adb.path(), {}, "not a link", {200, package}, {"正在下载眼镜 APK…", "APK 下载地址无效"}},
        {"a local file", adb.path(), {}, "file:///etc/passwd", {200, package}, {"正在下载眼镜 APK…", "APK 下载地址无效"}},
    };
    for (const Row &row : rows) {
        // Rows without a usable adb leave their checked package behind. It is removed here, or it
        // would spoil the next row's check for an empty folder.
        for (const QString &left : packagesLeft())
            QFile::remove(QDir(temporary.path()).filePath(left));
        UpdateCenter::Environment env = environment();
        env.adbCandidates = {row.adbProgram};
        if (!row.temporaryFolder.isEmpty())
            env.temporaryFolder = row.temporaryFolder;
        makeCenter(env);
        const QString url = row.url.isEmpty() ? server.url("/apk/glasses.apk").toString() : row.url;
        offerGlasses(package, entryJson("4.2.0", url, digestOf(package), package.size()));
        // Replaces the good package that offerGlasses has just served, so the manifest stays valid
        // and only the download differs.
        server.setResponse("/apk/glasses.apk", row.download);
        EXPECT_EQ(install(), row.statuses) << row.name;
        if (row.statuses.last() != notFound) {
            EXPECT_EQ(packagesLeft(), QStringList()) << row.name;
        }
    }
    EXPECT_EQ(adb.calls(), QStringList());
}

TEST_F(UpdateCenterTest, AnInstallKeepsItsEntryAndItsStatusAndASecondOneWhileItRunsDoesNothing)
{
    adb.setInstallOutput("Success\n");
    offerGlasses(package);
    statuses.clear();
    // A check under way as the install starts, and one that starts during it (as the window
    // asks each time it is shown) and ends after it: each updates the manifest, and the status
    // line stays the install's from its start to its end.
    const QByteArray newer = manifestJson(std::nullopt, entryJson("9.9.9", server.url("/apk/other.apk").toString()));
    server.setResponse("/ppt/version.json", FakeHttpServer::Response(200, newer).untilReleased());
    server.setResponse("/apk/glasses.apk", FakeHttpServer::Response(200, package).untilReleased());
    center->check();
    // The count is 2 because offerGlasses already made one check.
    ASSERT_TRUE(waitFor([this] { return server.requestCount("/ppt/version.json") == 2; }));
    center->installGlasses();
    ASSERT_TRUE(waitFor([this] { return server.requestCount("/apk/glasses.apk") == 1; }));
    center->installGlasses();
    server.release("/ppt/version.json");
    ASSERT_TRUE(waitFor([this] { return !center->checking(); }));
    // The manifest moves on to 9.9.9 while the install continues with the 4.2.0 entry it started
    // from. The lines below confirm this: other.apk is never requested and the last text names
    // v4.2.0.
    EXPECT_EQ(center->manifest()->glasses->version, "9.9.9");
    EXPECT_TRUE(center->installing());
    EXPECT_EQ(center->statusLine(), "正在下载眼镜 APK…");

    server.setResponse("/ppt/version.json", FakeHttpServer::Response(200, newer).untilReleased());
    center->check();
    ASSERT_TRUE(waitFor([this] { return server.requestCount("/ppt/version.json") == 3; }));
    server.release("/apk/glasses.apk");
    ASSERT_TRUE(waitFor([this] { return !center->installing(); }));
    server.release("/ppt/version.json");
    ASSERT_TRUE(waitFor([this] { return !center->checking(); }));

    EXPECT_EQ(server.requestCount("/apk/glasses.apk"), 1);
    EXPECT_EQ(server.requestCount("/apk/other.apk"), 0);
    // The one checking text comes from the check begun before the install. Neither that check's
    // result nor anything from the check begun during the install appears.
    EXPECT_EQ(statuses, (QStringList{"正在检查…", "正在下载眼镜 APK…", installing, "眼镜已更新到 v4.2.0"}));
    EXPECT_TRUE(center->hasGlassesUpdate()); // 9.9.9 is newer than what was installed

    // With the install over, a check says what it found again.
    server.setResponse("/ppt/version.json", {200, manifestJson(std::nullopt, std::nullopt)});
    check();
    EXPECT_EQ(center->statusLine(), "已经是最新版");
}

TEST_F(UpdateCenterTest, TheManifestsVersionNamesOnlyAFileInTheTemporaryFolder)
{
    adb.setInstallOutput("Success\n");
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    QFile original(victim);
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("keep me");
    original.close();
    // Slashes and spaces in the version become underscores while dots stay: "../../x/y z" turns
    // into ".._.._x_y_z". Without separators the name cannot lead out of the folder.
    const QString stored = QDir(temporary.path()).filePath("QuorPPT-Glasses-.._.._x_y_z.apk");
    // A link planted where the package goes is replaced, never written through.
    ASSERT_TRUE(QFile::link(victim, stored));

    offerGlasses(package, QStringLiteral("../../x/y z"));
    // Only the file name is altered; the status text shows the version as the manifest gave it.
    EXPECT_EQ(install().last(), "眼镜已更新到 v../../x/y z");
    EXPECT_EQ(adb.calls(), QStringList{"install -r " + stored});
    EXPECT_FALSE(QFileInfo(stored).isSymLink());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Writing through the link would have changed this file, which lies outside the temporary
    // folder.
    EXPECT_EQ(original.readAll(), "keep me");
}

TEST_F(UpdateCenterTest, NothingComesBackOnceTheCenterIsGone)
{
    adb.setInstallOutput("Success\n");
    adb.setHangs(true);
    offerGlasses(package);
    center->installGlasses();
    ASSERT_TRUE(waitFor([this] { return center->statusLine() == installing; }));
    // The status shows before adb runs: wait until it has begun.
    ASSERT_TRUE(waitFor([this] { return adb.calls().size() == 1; }));
    // This answer is never released, so the check is certain to be unfinished when the center is
    // destroyed.
    server.setResponse("/ppt/version.json", FakeHttpServer::Response().untilReleased());
    center->check();
    ASSERT_TRUE(waitFor([this] { return server.requestCount("/ppt/version.json") == 2; }));
    center.reset(); // adb still runs; a check is in flight
    // The order matters: first an empty job passes through the serial worker behind earlier work,
    // then events posted to this thread are delivered. A late result would thus have had its
    // chance to arrive before the settings are examined.
    worker.sync([] {});
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(settings.value(UpdateCenter::installedVersionKey)); // adb said "Success", but nobody heard
    EXPECT_EQ(adb.calls().size(), 1);
}

} // namespace
