#include "QtScheduler.h"
#include "support/Time/RealTimeBounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Spins the main event loop until `condition` holds (bounded).
bool processUntil(const std::function<bool()> &condition, int maxMs = RealTimeBounds::hangMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}
} // namespace

TEST(QtScheduler, SerialQueueRunsInOrderOnItsNamedThread)
{
    SerialQueue queue(QStringLiteral("com.quor.test.queue"));
    std::vector<int> order;
    QString threadName;
    for (int i = 0; i < 5; ++i)
        queue.post([&order, i] { order.push_back(i); });
    queue.sync([&] { threadName = QThread::currentThread()->objectName(); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(threadName, "com.quor.test.queue");
    EXPECT_FALSE(queue.isCurrent());
}

TEST(QtScheduler, TimersFireOnTheQueueAndStopWhenCancelled)
{
    SerialQueue queue(QStringLiteral("timers"));
    std::atomic<int> fired{0};
    std::atomic<bool> onQueue{false};
    TimerHandle once = queue.postAfter(0.01, [&] { onQueue = queue.isCurrent(); ++fired; });
    ASSERT_TRUE(processUntil([&] { return fired.load() == 1; }));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(once.isActive());

    std::atomic<int> ticks{0};
    TimerHandle repeating = queue.repeat(0.005, [&] { ++ticks; });
    ASSERT_TRUE(processUntil([&] { return ticks.load() >= 3; }));
    repeating.cancel();
    queue.sync([] {});
    const int after = ticks.load();
    // A timer set now for several of its intervals: the queue runs due timers in the order
    // they fall due, so had the cancelled one lived on, it would have ticked before this.
    std::atomic<bool> probed{false};
    TimerHandle probe = queue.postAfter(0.05, [&] { probed = true; });
    ASSERT_TRUE(processUntil([&] { return probed.load(); }));
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), after);
    // The one-shot that ran and the repeating one that was cancelled are both freed.
    EXPECT_TRUE(processUntil([&] {
        queue.sync([] {});
        return queue.liveTimerCount() == 0;
    }));
}

TEST(QtScheduler, MainThreadSchedulerPostsToTheEventLoop)
{
    MainThreadScheduler main;
    bool ran = false;
    main.post([&] { ran = main.isCurrent(); });
    EXPECT_TRUE(processUntil([&] { return ran; }));
}

TEST(QtScheduler, StoppedQueueDropsWorkAndDoesNotBlock)
{
    SerialQueue queue(QStringLiteral("stopping"));
    queue.stop();
    bool ran = false;
    queue.post([&] { ran = true; });
    queue.sync([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(QtScheduler, StoppingFromMainAnswersAQueueWaitingOnMain)
{
    MainThreadScheduler main;
    SerialQueue queue(QStringLiteral("waits-on-main"));
    std::atomic<bool> inside{false};
    bool answered = false;
    queue.post([&] {
        inside = true;
        main.sync([&] { answered = true; });
    });
    while (!inside)
        QThread::yieldCurrentThread();
    queue.stop(); // would deadlock if the main thread only joined
    EXPECT_TRUE(answered);
}

// Cancelling stops the timer and frees it with its task at once, on the main thread and on
// a queue alike, long before the deadline it was set for.
TEST(QtScheduler, CancellingATimerFreesItAndItsTaskAtOnce)
{
    MainThreadScheduler main;
    SerialQueue queue(QStringLiteral("cancels"));
    for (QtThreadScheduler *scheduler : {static_cast<QtThreadScheduler *>(&main), static_cast<QtThreadScheduler *>(&queue)}) {
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> alive = held;
        TimerHandle once = scheduler->postAfter(3600, [held] {});
        TimerHandle repeating = scheduler->repeat(3600, [held] {});
        held.reset();
        // One turn of the scheduler's thread: the timers are set up there.
        const auto turn = [&] {
            QCoreApplication::processEvents();
            queue.sync([] {});
        };
        turn();
        ASSERT_FALSE(alive.expired()) << scheduler->label().toStdString();
        EXPECT_EQ(scheduler->liveTimerCount(), 2);
        once.cancel();
        repeating.cancel();
        turn();
        EXPECT_TRUE(alive.expired()) << scheduler->label().toStdString();
        EXPECT_EQ(scheduler->liveTimerCount(), 0);
    }
}

// Several threads post, wait, ask and set timers while the main thread stops the queue:
// every call is answered or dropped, never a crash, many times over.
TEST(QtScheduler, CallsFromSeveralThreadsWhileTheQueueStopsAreSafe)
{
    for (int round = 0; round < 100; ++round) {
        auto queue = std::make_unique<SerialQueue>(QStringLiteral("stopping"));
        std::atomic<bool> go{false};
        std::atomic<int> ran{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i) {
            callers.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                for (int n = 0; n < 300; ++n) {
                    queue->post([&ran] { ++ran; });
                    if ((n + i) % 32 == 0)
                        queue->sync([&ran] { ++ran; });
                    if (queue->isCurrent())
                        ADD_FAILURE() << "a caller is not the queue";
                    TimerHandle timer = queue->postAfter(0.001, [&ran] { ++ran; });
                }
            });
        }
        go = true;
        std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
        queue->stop();
        for (std::thread &caller : callers)
            caller.join();
        queue.reset();
    }
}
