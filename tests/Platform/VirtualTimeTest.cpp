/*
 * Exercises a loop that runs the tasks of several schedulers on a simulated clock, so hours of
 * delay cost no real waiting. Tests queue work first and then advance the loop, which runs what
 * falls due and moves the elapsed time. Timers depend on their handles: cancelling or dropping one
 * removes its task.
 */
#include "support/Time/VirtualTime.h"

#include <gtest/gtest.h>

TEST(VirtualTime, RunsTasksInDueOrderAcrossSchedulers)
{
    VirtualTimeLoop loop;
    auto queue = loop.makeScheduler(QStringLiteral("queue"));
    std::vector<QString> order;
    // The handles are kept in named variables because a dropped one would cancel its timer.
    TimerHandle late = loop.main().postAfter(2.0, [&] { order.push_back("main@2"); });
    TimerHandle early = queue->postAfter(0.5, [&] { order.push_back("queue@0.5"); });
    queue->post([&] { order.push_back("queue@0"); });
    loop.main().post([&] { order.push_back("main@0"); });
    loop.runFor(1.0);
    // Tasks due at the same moment run in the order they were posted, even across schedulers: the
    // queue's post came before main's.
    EXPECT_EQ(order, (std::vector<QString>{"queue@0", "main@0", "queue@0.5"}));
    EXPECT_DOUBLE_EQ(loop.elapsed(), 1.0);
    loop.runFor(1.0);
    // The end of a span is included: this second run stops at exactly 2.0, where the late task is
    // due.
    EXPECT_EQ(order.back(), "main@2");
}

TEST(VirtualTime, CancelledAndDroppedTasksNeverRun)
{
    VirtualTimeLoop loop;
    int runs = 0;
    TimerHandle handle = loop.main().postAfter(1.0, [&] { ++runs; });
    EXPECT_TRUE(handle.isActive());
    handle.cancel();
    { TimerHandle dropped = loop.main().postAfter(1.0, [&] { ++runs; }); }
    loop.runFor(5.0);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(handle.isActive());
}

// A cancelled timer is gone at once, with its task and whatever that holds, not at its
// deadline: a deadline per connection would otherwise pile up with the request rate.
TEST(VirtualTime, CancellingATimerFreesItsTaskAtOnce)
{
    VirtualTimeLoop loop;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> alive = held;
    TimerHandle once = loop.main().postAfter(3600, [held] {});
    TimerHandle repeating = loop.main().repeat(3600, [held] {});
    held.reset();
    // With `held` reset, only the tasks' captured copies keep the integer alive, so its expiry
    // below proves that both tasks were destroyed.
    ASSERT_FALSE(alive.expired());
    EXPECT_EQ(loop.liveTimerCount(), 2u);
    once.cancel();
    repeating.cancel();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_EQ(loop.liveTimerCount(), 0u);
}

TEST(VirtualTime, RepeatingTimerFiresEachIntervalUntilCancelled)
{
    VirtualTimeLoop loop;
    std::vector<double> at;
    // Declared before it is assigned so that the callback can capture it and cancel its own timer
    // while running.
    TimerHandle timer;
    timer = loop.main().repeat(0.4, [&] {
        at.push_back(loop.elapsed());
        if (at.size() == 3)
            timer.cancel();
    });
    loop.runFor(10.0);
    ASSERT_EQ(at.size(), 3u);
    // Ticks fall at 0.4, 0.8 and 1.2; the tolerance allows for rounding as intervals add up.
    EXPECT_NEAR(at[0], 0.4, 1e-9);
    EXPECT_NEAR(at[2], 1.2, 1e-9);
}

TEST(VirtualTime, SyncRunsOnTheTargetAndRecordsTheWait)
{
    VirtualTimeLoop loop;
    auto link = loop.makeScheduler(QStringLiteral("link"));
    bool ranOnLink = false;
    // The wait starts inside a task on main, which is why main is recorded as the waiting side.
    loop.main().post([&] { link->sync([&] { ranOnLink = link->isCurrent(); }); });
    loop.runUntilIdle();
    EXPECT_TRUE(ranOnLink);
    ASSERT_EQ(loop.waits().size(), 1u);
    EXPECT_EQ(loop.waits()[0].from, "main");
    EXPECT_EQ(loop.waits()[0].to, "link");
}

TEST(VirtualTime, RunUntilStopsWhenTheConditionHolds)
{
    VirtualTimeLoop loop;
    bool done = false;
    TimerHandle handle = loop.main().postAfter(3.0, [&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 5.0));
    EXPECT_DOUBLE_EQ(loop.elapsed(), 3.0);
    // A condition that never holds uses up the whole limit, taking the clock from 3.0 to 4.0.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 1.0));
    EXPECT_DOUBLE_EQ(loop.elapsed(), 4.0);
}

TEST(VirtualTime, DestroyedSchedulerTakesItsTasksAlong)
{
    VirtualTimeLoop loop;
    int runs = 0;
    {
        auto queue = loop.makeScheduler(QStringLiteral("gone"));
        queue->post([&] { ++runs; });
        TimerHandle keep = queue->repeat(1.0, [&] { ++runs; });
        // The post and the repeating timer count as one pending task each. Leaving the scope
        // destroys the scheduler with both still waiting.
        EXPECT_EQ(loop.pendingCount(), 2u);
    }
    loop.runFor(3.0);
    EXPECT_EQ(runs, 0);
}

TEST(VirtualTime, SyncRunsBehindTasksAlreadyQueuedOnTheTarget)
{
    VirtualTimeLoop loop;
    auto queue = loop.makeScheduler(QStringLiteral("queue"));
    std::vector<QString> order;
    // Main's task runs first, yet its sync must let "posted" go ahead; running the closure
    // directly would put "waited" first.
    loop.main().post([&] { queue->sync([&] { order.push_back("waited"); }); });
    queue->post([&] { order.push_back("posted"); });
    TimerHandle later = queue->postAfter(1.0, [&] { order.push_back("later"); });
    // Idle means nothing is due now: the clock is not moved on to the timer at 1.0, so "later" is
    // missing from the order.
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<QString>{"posted", "waited"}));
}
