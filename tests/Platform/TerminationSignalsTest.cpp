#include "TerminationSignals.h"

#include "support/Time/RealTimeBounds.h"

#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Taken in this test's own process: each test of the program runs in a process of its own.
TEST(TerminationSignals, AChildNotYetRunningItsProgramEndsByItsSignalAndTheParentGoesOn)
{
    ASSERT_TRUE(TerminationSignals::install());
    std::vector<int> taken;
    TerminationSignals receiver([&](int signal) { taken.push_back(signal); });

    // As a child between its fork and its program would be told to end.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    QCoreApplication::processEvents();
    EXPECT_TRUE(taken.empty());

    // The process's own signal still reaches the receiver.
    ::raise(SIGHUP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !taken.empty(); }, RealTimeBounds::hangMilliseconds));
    EXPECT_EQ(taken, std::vector<int>{SIGHUP});
}
