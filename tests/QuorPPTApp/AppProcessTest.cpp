#include "support/Fakes/HangingProgram.h"
#include "support/Fixtures/IsolatedAppEnvironment.h"
#include "support/Time/BusyMachine.h"
#include "support/Time/RealTimeBounds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// Runs until its standard error holds every text in `expected` as often as it is listed there.
bool waitForLines(QProcess &process, QByteArray &errors, const QList<QByteArray> &expected)
{
    const auto allThere = [&] {
        return std::all_of(expected.cbegin(), expected.cend(),
                           [&](const QByteArray &line) { return errors.count(line) >= expected.count(line); });
    };
    QElapsedTimer elapsed;
    elapsed.start();
    while (!allThere() && elapsed.elapsed() < RealTimeBounds::hangMilliseconds
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
    }
    return allThere();
}

const QByteArray lastLine = QStringLiteral("已退出：5 个后台队列均已停止").toUtf8();

// A port on loopback that refuses at once: the relay and the update check fail there.
quint16 refusingPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The signals the application has a handler for, from its /proc status.
quint64 caughtSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

quint64 signalBit(int signal)
{
    return quint64(1) << (signal - 1);
}

// The real application, in a home of its own. With a stand-in, it runs in a mount namespace
// of its own where the stand-in's folder is /usr/sbin: the networksetup it finds there to
// read the Wi-Fi name at launch is the stand-in, which runs until it is ended.
class RunningApp
{
public:
    explicit RunningApp(const HangingProgram *standIn = nullptr)
    {
        app.setProcessEnvironment(isolatedAppEnvironment(home, refusingPort()));
        if (!standIn) {
            app.start(QStringLiteral(QUOR_APP_BINARY), {});
        } else {
            app.start(QStringLiteral("unshare"), namespaceArguments(QFileInfo(standIn->path()).path(),
                                                                    QStringLiteral(QUOR_APP_BINARY)));
        }
        app.waitForStarted(RealTimeBounds::hangMilliseconds);
    }
    ~RunningApp()
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(RealTimeBounds::hangMilliseconds);
        }
    }

    // Whether this machine lets a test give a program a /usr/sbin of its own.
    static bool canStandIn()
    {
        QTemporaryDir folder;
        QProcess probe;
        probe.start(QStringLiteral("unshare"), namespaceArguments(folder.path(), QStringLiteral("/bin/true")));
        return probe.waitForFinished(RealTimeBounds::hangMilliseconds) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0;
    }

    qint64 pid() const { return app.processId(); }

    bool waitForLines(const QList<QByteArray> &expected) { return ::waitForLines(app, errors, expected); }

    // Ended by itself, in order: exit status 0 and its last line said.
    bool quitInOrder()
    {
        const bool finished = app.waitForFinished(RealTimeBounds::hangMilliseconds);
        errors += app.readAllStandardError();
        return finished && app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0 && errors.contains(lastLine);
    }

    QTemporaryDir home;
    QProcess app;
    QByteArray errors;

private:
    static QStringList namespaceArguments(const QString &folder, const QString &program)
    {
        QStringList arguments{QStringLiteral("--mount")};
        if (::geteuid() != 0)
            arguments.append(QStringLiteral("--map-root-user"));
        // exec: the process that QProcess started becomes the application itself.
        arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                  << QStringLiteral("mount --bind \"$0\" /usr/sbin && exec \"$1\"") << folder << program;
        return arguments;
    }
};

} // namespace

// This machine has no Bluetooth adapter, no presentation application and no Accessibility:
// the application says what is missing, keeps running, and quits in order on a signal, also
// while the machine is busy, with nothing said on the way out but its last line. How fast it
// quits is bench/AppQuitBench's to measure: on a loaded machine a second is not enough.
TEST(AppProcess, RunsHeadlessWithNothingAttachedAndQuitsCleanlyOnASignal)
{
    struct Round
    {
        int signal;
        bool busy;
    };
    for (const auto [signal, busy] : {Round{SIGTERM, false}, Round{SIGTERM, true}, Round{SIGINT, false}}) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // The relay opens its room through a proxy on loopback, so nothing leaves the machine.
        QTcpServer proxy;
        ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
        QProcess app;
        app.setProcessEnvironment(isolatedAppEnvironment(home, proxy.serverPort()));
        app.start(QStringLiteral(QUOR_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(RealTimeBounds::hangMilliseconds));

        QByteArray errors;
        const QList<QByteArray> missing{
            QStringLiteral("等待蓝牙初始化…").toUtf8(),
            QStringLiteral("提示：还没给辅助功能权限，翻页笔暂时用不了").toUtf8(),
            QStringLiteral("当前正在运行的演示软件：无").toUtf8(),
            QStringLiteral("WPS 精确页码桥已就绪 127.0.0.1:").toUtf8(),
        };
        EXPECT_TRUE(waitForLines(app, errors, missing)) << errors.constData();
        ASSERT_TRUE(proxy.waitForNewConnection(RealTimeBounds::hangMilliseconds));
        QTcpSocket *const relay = proxy.nextPendingConnection();
        while (!relay->canReadLine() && relay->waitForReadyRead(RealTimeBounds::hangMilliseconds)) {
        }
        EXPECT_TRUE(relay->readLine().startsWith("CONNECT "));
        relay->abort();
        // From here on the proxy refuses at once, so nothing is still under way at quit.
        proxy.close();
        // Nothing of that stops it: it says so, tries again on its own timer a few seconds
        // later, and takes that refusal in too.
        const QByteArray retrying = QStringLiteral("，正在重试…").toUtf8();
        const QByteArray preparing = QStringLiteral("中转：正在为你准备跨网络通道…").toUtf8();
        EXPECT_TRUE(waitForLines(app, errors, {preparing, preparing, retrying, retrying})) << errors.constData();
        EXPECT_EQ(app.state(), QProcess::Running);

        errors += app.readAllStandardError();
        const qsizetype before = errors.size();
        std::optional<BusyMachine> load;
        if (busy)
            load.emplace();
        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(RealTimeBounds::hangMilliseconds))
            << "signal " << signal << (busy ? ", busy machine" : "");
        load.reset();
        errors += app.readAllStandardError();
        const QByteArray onTheWayOut = errors.mid(before);
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << errors.constData();
        EXPECT_EQ(app.exitCode(), 0) << errors.constData();
        EXPECT_TRUE(errors.contains(QStringLiteral("已退出：5 个后台队列均已停止").toUtf8())) << errors.constData();
        EXPECT_FALSE(errors.contains("QThread: Destroyed while thread is still running"));
        EXPECT_FALSE(onTheWayOut.contains("invalid nullptr parameter")) << onTheWayOut.constData();
    }
}

// The terminal closed (SIGHUP) or a quit from the keyboard (SIGQUIT): the application quits
// in order as on SIGTERM, and the program it was running goes with it, with what it started.
TEST(AppProcess, HangUpAndQuitSignalsEndItInOrderWithItsChildren)
{
    if (!RunningApp::canStandIn())
        GTEST_SKIP() << "this machine gives a test no mount namespace for its stand-in";
    for (const int signal : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        HangingProgram standIn(QStringLiteral("networksetup"));
        RunningApp running(&standIn);
        ASSERT_TRUE(standIn.waitUntilStarted()) << running.errors.constData();
        ::kill(static_cast<pid_t>(running.pid()), signal);
        EXPECT_TRUE(running.quitInOrder()) << running.errors.constData();
        EXPECT_TRUE(QTest::qWaitFor([&] { return standIn.isGone(); }, RealTimeBounds::hangMilliseconds));
    }
}

// Killed outright, the application can end nothing itself: the program it ran is told by
// the system that its parent is gone.
TEST(AppProcess, ARunningChildEndsWithTheApplicationKilledOutright)
{
    if (!RunningApp::canStandIn())
        GTEST_SKIP() << "this machine gives a test no mount namespace for its stand-in";
    HangingProgram standIn(QStringLiteral("networksetup"));
    RunningApp running(&standIn);
    ASSERT_TRUE(standIn.waitUntilStarted()) << running.errors.constData();
    ::kill(static_cast<pid_t>(running.pid()), SIGKILL);
    ASSERT_TRUE(running.app.waitForFinished(RealTimeBounds::hangMilliseconds));
    const QList<qint64> processes = standIn.processes();
    EXPECT_TRUE(QTest::qWaitFor([&] { return HangingProgram::isProcessGone(processes[0]); },
                                RealTimeBounds::hangMilliseconds));
    // What the child started is the child's to end; this one never does.
    for (const qint64 pid : processes)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// A signal as early as the application can take one, before Qt has started, is acted on once
// the event loop runs: the application starts, then quits in order.
TEST(AppProcess, ASignalBeforeQtHasStartedQuitsInOrder)
{
    RunningApp running;
    const quint64 taken = signalBit(SIGTERM) | signalBit(SIGHUP) | signalBit(SIGQUIT) | signalBit(SIGINT);
    QElapsedTimer waited;
    waited.start();
    while ((caughtSignals(running.pid()) & taken) != taken && waited.elapsed() < RealTimeBounds::hangMilliseconds)
        QThread::yieldCurrentThread();
    ASSERT_EQ(caughtSignals(running.pid()) & taken, taken);
    ::kill(static_cast<pid_t>(running.pid()), SIGTERM);
    EXPECT_TRUE(running.quitInOrder()) << running.errors.constData();
}

// Signal after signal from the first to the process's end: every one is taken, none ends it
// by the default action on its way out.
TEST(AppProcess, SignalsUntilItHasEndedNeverKillIt)
{
    RunningApp running;
    ASSERT_TRUE(running.waitForLines({QStringLiteral("WPS 精确页码桥已就绪 127.0.0.1:").toUtf8()}))
        << running.errors.constData();
    // By a descriptor of the process, not its number, which another may take once it is gone.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(running.pid()), 0));
    ASSERT_GE(process, 0);
    std::atomic<int> sent{0};
    // Until the process is gone and collected: a signal to it then fails.
    std::thread flood([&] {
        while (::syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0) == 0 || errno == EINTR)
            ++sent;
    });
    const bool inOrder = running.quitInOrder();
    flood.join();
    ::close(process);
    EXPECT_TRUE(inOrder) << running.errors.constData();
    EXPECT_GT(sent.load(), 1);
}
