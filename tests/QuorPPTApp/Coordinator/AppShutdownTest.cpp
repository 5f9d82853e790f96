#include "Coordinator/AppShutdown.h"

#include "QtScheduler.h"
#include "Updates/UpdateCenter.h"
#include "support/Fakes/HangingProgram.h"
#include "support/Http/FakeHttpServer.h"
#include "support/Http/LoopbackClient.h"
#include "support/Rigs/FakeFacilities.h"
#include "support/Time/RealTimeBounds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

// The process's real threads, the coordinator on fakes of this machine's facilities, work in
// flight, and then the quit in the order the process uses: every quit ends within 2 seconds,
// with every queue's thread joined and no child process left.

namespace {

using OfficeApp = PresentationController::OfficeApp;

constexpr double quitLimit = 2.0;
// A program whose own time limit would end it within `quitLimit` anyway is ended well before.
constexpr double endedAtOnce = 1.0;

// The main thread as the services see it, telling the test when a queue waits on it.
class WatchedMain final : public Scheduler
{
public:
    explicit WatchedMain(Scheduler &main) : main_(main) {}

    void post(Task task) override { main_.post(std::move(task)); }
    TimerHandle postAfter(double delay, Task task) override { return main_.postAfter(delay, std::move(task)); }
    TimerHandle repeat(double interval, Task task) override { return main_.repeat(interval, std::move(task)); }
    void sync(Task task) override
    {
        if (!main_.isCurrent()) {
            {
                std::lock_guard guard(lock_);
                ++waits_;
            }
            changed_.notify_all();
        }
        main_.sync(std::move(task));
    }
    bool isCurrent() const override { return main_.isCurrent(); }
    const Clock &clock() const override { return main_.clock(); }
    QString label() const override { return main_.label(); }

    // Until a queue has begun to wait on the main thread, whose events do not run meanwhile.
    bool waitUntilAQueueWaits()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(RealTimeBounds::hangMilliseconds),
                                 [this] { return waits_ > 0; });
    }

private:
    Scheduler &main_;
    std::mutex lock_;
    std::condition_variable changed_;
    int waits_ = 0;
};

// A quit that deadlocks has no way out: the test program ends with a word of why.
class HangGuard final
{
public:
    HangGuard()
        : watch_([this] {
              std::unique_lock guard(lock_);
              if (!ended_.wait_for(guard, std::chrono::milliseconds(RealTimeBounds::hangMilliseconds),
                                   [this] { return done_; })) {
                  std::fputs("The quit hung: it waits on a thread that does not end.\n", stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        ended_.notify_all();
        watch_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};

// Threads of this process that are serial queues: their names all begin so (cut to 15).
int queueThreads()
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("com.quor.mivod"))
            ++count;
    }
    return count;
}

// The process's threads as it makes them.
struct ProcessThreads
{
    MainThreadScheduler mainThread;
    WatchedMain main{mainThread};
    SerialQueue link{QStringLiteral("com.quor.mivodrane.ble")};
    SerialQueue serialLookup{QStringLiteral("com.quor.mivodrane.serial.lookup")};
    SerialQueue office{QString::fromLatin1(PresentationController::queueLabel)};
    SerialQueue background{QStringLiteral("com.quor.mivodrane.background")};
    SerialQueue relay{QString::fromLatin1(RelayClient::queueLabel)};

    std::vector<SerialQueue *> queues() { return {&link, &serialLookup, &office, &background, &relay}; }
};

class AppShutdownTest : public ::testing::Test
{
protected:
    void create(const std::function<void(AppDelegate::Environment &)> &adjust = {})
    {
        AppDelegate::Environment environment = facilities.environment(
            {threads.main, threads.link, threads.serialLookup, threads.office, threads.background, threads.relay});
        if (adjust)
            adjust(environment);
        delegate = AppDelegate::create(std::move(environment));
    }

    // What the application runs as it is about to quit, then the order the process ends in
    // once its event loop is over; the seconds the two took.
    double quit(const std::function<void()> &endOutsidePrograms = {}, const std::vector<SerialQueue *> &more = {})
    {
        std::vector<SerialQueue *> queues = threads.queues();
        queues.insert(queues.end(), more.begin(), more.end());
        const HangGuard guard;
        QElapsedTimer elapsed;
        elapsed.start();
        delegate->applicationWillTerminate();
        AppShutdown::run(delegate, endOutsidePrograms, queues);
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        for (SerialQueue *queue : queues)
            EXPECT_TRUE(queue->isJoined()) << queue->label().toStdString();
        EXPECT_FALSE(delegate);
        // The services' own queues (the WPS bridge's) are joined too; a joined thread leaves
        // the system's list of this process's threads a moment after it has ended.
        EXPECT_TRUE(QTest::qWaitFor([this] { return queueThreads() == threadsBefore; }, RealTimeBounds::hangMilliseconds))
            << queueThreads();
        return seconds;
    }

    // The signal to a program's own child arrives when the system gets to it.
    static bool ended(const HangingProgram &program)
    {
        return QTest::qWaitFor([&] { return program.isGone(); }, RealTimeBounds::hangMilliseconds);
    }

    const int threadsBefore = queueThreads();
    ProcessThreads threads;
    FakeFacilities facilities{threads.link, threads.relay, &threads.mainThread};
    std::shared_ptr<AppDelegate> delegate;
};

// Keynote's blank switches the input source on the main thread, synchronously, from the
// controller's queue: the quit answers that wait instead of waiting on the queue itself.
TEST_F(AppShutdownTest, AKeynoteBlankWaitingOnTheMainThread)
{
    create();
    facilities.openKeynote(QStringLiteral("Talk"), {QStringLiteral("one"), QStringLiteral("two")}, true);
    delegate->office().execute(GlassesAction::blank(), OfficeApp::keynote, {});
    ASSERT_TRUE(threads.main.waitUntilAQueueWaits());

    EXPECT_LT(quit(), quitLimit);
    // The blank finished on the way out: the input source switched, then B.
    EXPECT_EQ(facilities.input.inputSourceSelections(), 1);
    EXPECT_EQ(facilities.input.keys(), QList<quint16>{11});
}

// A WPS key read the screens to tell a show from editing, and the pointer to put it back
// after its click, both on the main thread through the production readers.
TEST_F(AppShutdownTest, AWpsReadOfTheScreensAndThePointer)
{
    constexpr qint32 wpsPid = 403;
    QTemporaryDir files;
    const QString deck = files.filePath(QStringLiteral("deck.pptx"));
    QFile(deck).open(QIODevice::WriteOnly);
    const QString lsof = files.filePath(QStringLiteral("lsof"));
    {
        QFile script(lsof);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf 'p403\\nn%s\\n' '" + deck.toUtf8() + "'\n");
    }
    QFile::setPermissions(lsof, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    create([&](AppDelegate::Environment &environment) { environment.programs.lsof = lsof; });
    facilities.workspace.launch({wpsPid, QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("WPS Office"),
                                 QStringLiteral("/Applications/wpsoffice.app"), ActivationPolicy::regular});
    facilities.windowList.setWindows({OnScreenWindow{wpsPid, QRectF(0, 0, 800, 600)}});
    delegate->office().execute(GlassesAction::next(), OfficeApp::wps, {});
    ASSERT_TRUE(threads.main.waitUntilAQueueWaits());

    EXPECT_LT(quit(), quitLimit);
    // Both waits were answered: the click into the slide list and the pointer put back.
    EXPECT_EQ(facilities.input.clicks().size(), 1);
    EXPECT_EQ(facilities.input.moves().size(), 1);
}

// A WPS read asks lsof for WPS's open file, and lsof does not answer.
TEST_F(AppShutdownTest, AWpsReadWhoseLsofHangs)
{
    HangingProgram lsof(QStringLiteral("lsof"));
    create([&](AppDelegate::Environment &environment) { environment.programs.lsof = lsof.path(); });
    facilities.workspace.launch({403, QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("WPS Office"),
                                 QStringLiteral("/Applications/wpsoffice.app"), ActivationPolicy::regular});
    delegate->office().queryActiveSnapshot([](const std::optional<PresentationController::Snapshot> &) {});
    ASSERT_TRUE(lsof.waitUntilStarted());

    // Not at lsof's own 1.5-second limit.
    EXPECT_LT(quit(), endedAtOnce);
    EXPECT_TRUE(ended(lsof));
}

// The glasses package goes to the glasses over adb, which does not answer.
TEST_F(AppShutdownTest, AnAdbInstallThatDoesNotEnd)
{
    const QByteArray package = QByteArray("PK\x03\x04 glasses package ") + QByteArray(1000, 'x');
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    const QJsonObject glasses{{"version", "4.2.0"}, {"url", server.url("/apk/glasses.apk").toString()},
                              {"sha256", digest}, {"size", package.size()}};
    server.setResponse("/ppt/version.json", {200, QJsonDocument(QJsonObject{{"glasses", glasses}}).toJson()});
    server.setResponse("/apk/glasses.apk", {200, package});
    HangingProgram adb(QStringLiteral("adb"));
    SerialQueue worker(QStringLiteral("com.quor.mivodrane.updates"));
    auto center = std::make_unique<UpdateCenter>(UpdateCenter::Environment{
        .main = threads.mainThread,
        .worker = worker,
        .settings = facilities.settings,
        .server = server.url(),
        .adbCandidates = {adb.path()},
        .temporaryFolder = facilities.temporary.path(),
    });
    create([&](AppDelegate::Environment &environment) { environment.updates = center.get(); });
    center->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center->checking(); }, RealTimeBounds::hangMilliseconds));
    center->installGlasses();
    ASSERT_TRUE(adb.waitUntilStarted());

    // The shared center does this as the application is about to quit.
    EXPECT_LT(quit([&] { center->stop(); }, {&worker}), quitLimit);
    EXPECT_TRUE(ended(adb));
    // Nothing came back to say it failed or succeeded.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(center->statusLine(), QStringLiteral("正在用 ADB 安装到眼镜…"));
}

// The relay's opening request goes out through a proxy on loopback that never answers.
TEST_F(AppShutdownTest, ARelayRequestThatIsNeverAnswered)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), silent.serverPort()));
    create([](AppDelegate::Environment &environment) { environment.relaySession = RelayClient::makeSession(); });
    delegate->relay().start();
    const bool connected = silent.waitForNewConnection(RealTimeBounds::hangMilliseconds);
    if (connected) {
        QTcpSocket *const request = silent.nextPendingConnection();
        EXPECT_TRUE(request->waitForReadyRead(RealTimeBounds::hangMilliseconds));
    }

    const double seconds = quit();
    QNetworkProxy::setApplicationProxy(before);
    ASSERT_TRUE(connected);
    EXPECT_LT(seconds, quitLimit);
}

// The WPS add-on asks for its offline package, and zip does not end.
TEST_F(AppShutdownTest, AZipThatHangs)
{
    HangingProgram zip(QStringLiteral("zip"));
    create([&](AppDelegate::Environment &environment) { environment.programs.zip = zip.path(); });
    delegate->wpsBridge().startListener(0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->wpsBridge().listeningPort().has_value(); },
                                RealTimeBounds::hangMilliseconds));
    const quint16 port = *delegate->wpsBridge().listeningPort();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const HttpReply script = exchange(port, "GET /main.js HTTP/1.1\r\n" + host + "\r\n");
    static const QRegularExpression tokenLine(QStringLiteral("var TOKEN = \"([0-9a-f]{32})\";"));
    const QString token = tokenLine.match(QString::fromUtf8(script.body)).captured(1);
    ASSERT_FALSE(token.isEmpty());
    LoopbackClient addon(port);
    ASSERT_TRUE(addon.send("GET /package.zip HTTP/1.1\r\n" + host + "X-Quor-Bridge-Token: " + token.toLatin1() + "\r\n\r\n"));
    addon.finishSending();
    ASSERT_TRUE(zip.waitUntilStarted());

    // Not at zip's own 2-second limit.
    EXPECT_LT(quit(), endedAtOnce);
    EXPECT_TRUE(ended(zip));
}

} // namespace
