#include "QtScheduler.h"
#include "support/Http/LoopbackClient.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Http/RunningWpsBridge.h"
#include "support/Time/RealTimeBounds.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>

// Each accepted connection has a deadline timer; the connection ends long before it, so its
// timer must go with it, not linger until the deadline with its closure (memory would grow
// with the request rate). Both servers, real, on 127.0.0.1: after 10,000 connections that
// are accepted and closed, the live timers are back to what the server itself keeps.

namespace {

constexpr int connections = 10000;
// The last connection may still be taking its close when the client is done.
constexpr int settleMilliseconds = RealTimeBounds::hangMilliseconds;

struct Round
{
    int replies = 0;
    // The most timers alive at once along the way, beyond the server's own: a timer that
    // lingered until its deadline (2 and 5 seconds) would count thousands here.
    int mostAlive = 0;
};

// Opens and closes `connections` connections one after the other, each read to its end,
// looking at `alive` now and then, less the server's `own`; the main thread's events run
// meanwhile.
Round connectAndClose(quint16 port, const QByteArray &request, const std::function<int()> &alive, int own)
{
    std::atomic<bool> done{false};
    auto round = std::async(std::launch::async, [&] {
        Round result;
        for (int i = 0; i < connections; ++i) {
            LoopbackClient client(port);
            client.send(request);
            client.finishSending();
            if (!client.readToEnd().isEmpty())
                ++result.replies;
            if (i % 100 == 0)
                result.mostAlive = std::max(result.mostAlive, alive() - own);
        }
        done = true;
        return result;
    });
    pumpMainThreadUntil([&] { return done.load(); }, 600000);
    return round.get();
}

TEST(DeadlineTimers, ThePhoneConsoleKeepsNoneOfItsConnectionsDeadlines)
{
    MainThreadScheduler mainThread;
    RunningDirectorServer director(mainThread);
    ASSERT_TRUE(director.start());
    // The server's own: its two-hour expiry.
    const int own = 1;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return mainThread.liveTimerCount() == own; }, settleMilliseconds));

    const Round round = connectAndClose(director.port, director.request("GET", "/api/status"),
                                        [&] { return mainThread.liveTimerCount(); }, own);
    EXPECT_EQ(round.replies, connections);
    // One connection at a time is served: its deadline, and perhaps the one before.
    EXPECT_LE(round.mostAlive, 2);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return mainThread.liveTimerCount() == own; }, settleMilliseconds));
}

TEST(DeadlineTimers, TheWpsBridgeKeepsNoneOfItsConnectionsDeadlines)
{
    RunningWpsBridge bridge;
    ASSERT_TRUE(bridge.start());
    // The bridge's own: its request log's next count, while requests come and a little
    // after. The connection that fetched its script may still be closing.
    const int own = 1;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return QtThreadScheduler::liveTimersInProcess() <= own; }, settleMilliseconds));

    const Round round = connectAndClose(bridge.port, bridge.request("GET", "/api/wps-command"),
                                        [] { return QtThreadScheduler::liveTimersInProcess(); }, own);
    EXPECT_EQ(round.replies, connections);
    EXPECT_LE(round.mostAlive, 2);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return QtThreadScheduler::liveTimersInProcess() <= own; },
                                    settleMilliseconds));
}

} // namespace
