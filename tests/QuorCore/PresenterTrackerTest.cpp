/*
 * Checks how pending presenter commands time out. A command is registered at a given time point
 * and leaves the pending set by acknowledgement, by draining once its deadline is reached, by
 * replacement under the same token, or by clearing. Time is passed in as an argument, so no test
 * waits and a deadline can be hit to the nanosecond.
 */
#include "BleProtocol.h"
#include "PresenterTracker.h"
#include "support/Time/VirtualTime.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

class PresenterTrackerTest : public ::testing::Test
{
protected:
    TimePoint at(double secondsIn) const { return start + seconds(secondsIn); }

    QStringList actions(const QList<PresenterTracker::PendingCommand> &commands) const
    {
        QStringList list;
        for (const auto &command : commands)
            list.append(command.action);
        return list;
    }

    // Read once per fixture, so the times made by at() share one origin and can be compared for
    // equality.
    const TimePoint start = VirtualClock().now();
    PresenterTracker tracker{BleProtocol::presenterFallbackTimeout};
};

} // namespace

TEST_F(PresenterTrackerTest, ExpiresExactlyAtItsDeadline)
{
    const auto command = tracker.registerCommand("next", at(10), QStringLiteral("t1"));
    EXPECT_EQ(command, (PresenterTracker::PendingCommand{"t1", "next", at(10.75)}));
    tracker.registerCommand("prev", at(10) + std::chrono::milliseconds(1), QStringLiteral("t2"));

    // The deadline is inclusive: one nanosecond before 10.75 nothing is due, and at 10.75 the
    // first command is. The second, due at 10.751, stays pending.
    EXPECT_TRUE(tracker.drainExpired(at(10.75) - std::chrono::nanoseconds(1)).isEmpty());
    const auto due = tracker.drainExpired(at(10.75));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due[0], command);
    EXPECT_EQ(tracker.pendingCount(), 1);
}

TEST_F(PresenterTrackerTest, DrainsOverdueCommandsOldestFirst)
{
    tracker.registerCommand("next", at(10.00));
    tracker.registerCommand("prev", at(10.10));
    // The deadlines are 10.75 and 10.85, so 10.80 lies between them and drains just the first.
    EXPECT_EQ(actions(tracker.drainExpired(at(10.80))), QStringList{"next"});
    EXPECT_EQ(actions(tracker.drainExpired(at(11.00))), QStringList{"prev"});
    EXPECT_EQ(tracker.pendingCount(), 0);

    // Registration order does not decide the order of the drained list.
    for (double registeredAt : {3.0, 1.0, 4.0, 1.5, 2.0})
        tracker.registerCommand(QString::number(registeredAt), at(registeredAt));
    EXPECT_EQ(actions(tracker.drainExpired(at(10))), (QStringList{"1", "1.5", "2", "3", "4"}));
}

TEST_F(PresenterTrackerTest, AcknowledgesOnlyWhatIsStillPending)
{
    const QString acked = tracker.registerCommand("next", at(0)).token;
    const QString drained = tracker.registerCommand("prev", at(0.5)).token;
    EXPECT_FALSE(tracker.acknowledge("never"));
    EXPECT_TRUE(tracker.acknowledge(acked));
    EXPECT_FALSE(tracker.acknowledge(acked));
    EXPECT_EQ(tracker.drainExpired(at(2)).size(), 1);
    // Draining takes a command out of the pending set, so a late acknowledgement finds nothing.
    EXPECT_FALSE(tracker.acknowledge(drained));

    const QString cleared = tracker.registerCommand("next", at(3)).token;
    tracker.registerCommand("next", at(3));
    tracker.clearAll();
    EXPECT_EQ(tracker.pendingCount(), 0);
    EXPECT_FALSE(tracker.acknowledge(cleared));
    EXPECT_TRUE(tracker.drainExpired(at(100)).isEmpty());
}

TEST_F(PresenterTrackerTest, SameTokenReplacesTheEarlierCommand)
{
    tracker.registerCommand("next", at(0), QStringLiteral("same"));
    tracker.registerCommand("prev", at(1), QStringLiteral("same"));
    EXPECT_EQ(tracker.pendingCount(), 1);
    // The replaced command would have been due at 0.75, so an empty result at 1.5 shows that its
    // deadline went with it.
    EXPECT_TRUE(tracker.drainExpired(at(1.5)).isEmpty());
    EXPECT_EQ(tracker.drainExpired(at(1.75)), (QList<PresenterTracker::PendingCommand>{{"same", "prev", at(1.75)}}));

    // An empty token passed explicitly is kept as it is; one is generated when the argument is
    // left out.
    EXPECT_EQ(tracker.registerCommand("next", at(0), QString()).token, QString());
    EXPECT_TRUE(tracker.acknowledge(QString()));
}

TEST_F(PresenterTrackerTest, GeneratesEightLowercaseHexDigitTokens)
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}$"));
    QSet<QString> tokens;
    for (int i = 0; i < 50; ++i) {
        const QString token = tracker.registerCommand("next", at(0)).token;
        EXPECT_TRUE(form.match(token).hasMatch()) << token.toStdString();
        tokens.insert(token);
    }
    // A repeated token would shrink this set, and by replacing a pending command it would lower
    // the pending count too.
    EXPECT_EQ(tokens.size(), 50);
    EXPECT_EQ(tracker.pendingCount(), 50);
}
