#include "QtScheduler.h"
#include "support/Http/LoopbackClient.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Http/RunningWpsBridge.h"

#include <future>
#include <gtest/gtest.h>

// Each accepted connection has a deadline timer; the connection ends long before it, so its
// timer must go with it, not linger until the deadline with its closure (memory would grow
// with the request rate). Both servers, real, on 127.0.0.1: after 10,000 connections that
// are accepted and closed, the live timers are back to what the server itself keeps.

namespace {

constexpr int connections = 10000;

// Opens and closes `connections` connections one after the other, each read to its end;
// the main thread's events run meanwhile. The replies that came.
int connectAndClose(quint16 port, const QByteArray &request)
{
    std::atomic<bool> done{false};
    auto answered = std::async(std::launch::async, [&] {
        int replies = 0;
        for (int i = 0; i < connections; ++i) {
            LoopbackClient client(port);
            if (!request.isEmpty())
                client.send(request);
            client.finishSending();
            if (!client.readToEnd(5000).isEmpty())
                ++replies;
        }
        done = true;
        return replies;
    });
    pumpMainThreadUntil([&] { return done.load(); }, 600000);
    return answered.get();
}

TEST(DeadlineTimers, ThePhoneConsoleKeepsNoneOfItsConnectionsDeadlines)
{
    MainThreadScheduler mainThread;
    RunningDirectorServer director(mainThread);
    ASSERT_TRUE(director.start());
    // The server's own: its two-hour expiry.
    const int own = mainThread.liveTimerCount();
    EXPECT_EQ(own, 1);

    EXPECT_EQ(connectAndClose(director.port, director.request("GET", "/api/status")), connections);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return mainThread.liveTimerCount() == own; }));
    EXPECT_EQ(mainThread.liveTimerCount(), own);
}

TEST(DeadlineTimers, TheWpsBridgeKeepsNoneOfItsConnectionsDeadlines)
{
    RunningWpsBridge bridge;
    ASSERT_TRUE(bridge.start());
    const int own = QtThreadScheduler::liveTimersInProcess();

    EXPECT_EQ(connectAndClose(bridge.port, bridge.request("GET", "/api/wps-command")), connections);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return QtThreadScheduler::liveTimersInProcess() == own; }));
    EXPECT_EQ(QtThreadScheduler::liveTimersInProcess(), own);
}

} // namespace
