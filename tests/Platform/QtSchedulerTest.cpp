#include "QtScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Spins the main event loop until `condition` holds (bounded).
bool processUntil(const std::function<bool()> &condition, int maxMs = 5000)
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
    QThread::msleep(30); // a real timer needs real time to prove it stopped
    queue.sync([] {});
    EXPECT_LE(ticks.load(), after + 1);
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
