#include "support/Fixtures/IsolatedAppEnvironment.h"
#include "support/Time/BusyMachine.h"
#include "support/Time/RealTimeBounds.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <optional>
#include <thread>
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
