/*
 * Checks how PresenterEventTap takes page keys off the keyboard, with fakes for accessibility and
 * input events and a virtual-time loop as the main thread. A key press goes through the fake input
 * to the tap, which asks the armed callback and gives its verdict at once. The command it stands
 * for is only posted to the loop, so a test has to run the loop before it can expect anything in
 * `reported`.
 */
#include "Presentation/PresenterEventTap.h"

#include "support/Fakes/FakeAccessibility.h"
#include "support/Fakes/FakeInputEvents.h"
#include "support/Time/VirtualTime.h"

#include <gtest/gtest.h>

namespace {

class PresenterEventTapTest : public ::testing::Test
{
protected:
    // Both callbacks write to the fixture, so a tap must not outlive it; the tests keep theirs in
    // locals.
    std::shared_ptr<PresenterEventTap> makeTap()
    {
        return PresenterEventTap::create(
            accessibility, input, loop.main(),
            [this] {
                ++armedQuestions;
                return armed;
            },
            [this](const QString &command) {
                // Once one report arrives away from the main thread this stays false, so a single
                // check at the end covers them all.
                reportedOnMain = reportedOnMain && loop.main().isCurrent();
                reported.append(command);
            });
    }

    VirtualTimeLoop loop;
    FakeAccessibility accessibility;
    FakeInputEvents input;
    bool armed = true;
    int armedQuestions = 0;
    QStringList reported;
    bool reportedOnMain = true;
};

TEST_F(PresenterEventTapTest, WhileArmedPageKeysAreTakenAndReportedLater)
{
    auto tap = makeTap();
    ASSERT_TRUE(tap->start());
    EXPECT_TRUE(input.isTapEnabled());

    EXPECT_EQ(input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::drop);
    EXPECT_EQ(input.pressKey(PresenterEventTap::pageUpKeyCode), KeyTapVerdict::drop);
    // Posted, not called inside the tap's callback.
    EXPECT_TRUE(reported.isEmpty());
    loop.runUntilIdle();
    EXPECT_EQ(reported, (QStringList{"next", "prev"}));
    EXPECT_TRUE(reportedOnMain);

    // Letters, Return and arrows pass, armed or not.
    for (quint16 other : {quint16(11), quint16(36), quint16(124), quint16(125)})
        EXPECT_EQ(input.pressKey(other), KeyTapVerdict::pass) << other;

    armed = false;
    EXPECT_EQ(input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::pass);
    loop.runUntilIdle();
    // Still the two reports from before: a key that passes is not reported as well. The count
    // below is two armed page keys, four other keys and this disarmed one.
    EXPECT_EQ(reported.size(), 2);
    // Asked for every key press.
    EXPECT_EQ(armedQuestions, 7);
}

TEST_F(PresenterEventTapTest, ATapSwitchedOffBySystemComesBackOnItsNotice)
{
    auto tap = makeTap();
    ASSERT_TRUE(tap->start());
    for (auto notice : {KeyTapEvent::Kind::disabledByTimeout, KeyTapEvent::Kind::disabledByUserInput}) {
        input.disableTap();
        // A tap that is off takes nothing, even while armed. The notice delivered next is what
        // switches it on again, and it passes through itself.
        EXPECT_EQ(input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::pass);
        EXPECT_EQ(input.deliver({notice, 0}), KeyTapVerdict::pass);
        EXPECT_TRUE(input.isTapEnabled());
        EXPECT_EQ(input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::drop);
    }
}

TEST_F(PresenterEventTapTest, StartFailsWithoutTrustOrTap)
{
    accessibility.trusted = false;
    auto untrusted = makeTap();
    EXPECT_FALSE(untrusted->start());
    // Without trust no tap is left behind. Below, trust is given but creation fails, and start()
    // answers false just the same.
    EXPECT_FALSE(input.hasTap());

    accessibility.trusted = true;
    input.canCreateTap = false;
    EXPECT_FALSE(makeTap()->start());
    // Keys simply reach the frontmost application.
    EXPECT_EQ(input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::pass);
}

TEST_F(PresenterEventTapTest, StopIsHarmlessAnyTimeAndReleasesTheKeys)
{
    auto tap = makeTap();
    tap->stop();
    ASSERT_TRUE(tap->start());
    tap->stop();
    tap->stop();
    EXPECT_FALSE(input.hasTap());
    EXPECT_EQ(input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::pass);

    // Releasing the object removes its tap too, and a report already posted is dropped.
    ASSERT_TRUE(tap->start());
    EXPECT_EQ(input.pressKey(PresenterEventTap::pageUpKeyCode), KeyTapVerdict::drop);
    // The report for page up is still waiting in the loop at this point.
    tap.reset();
    EXPECT_FALSE(input.hasTap());
    loop.runUntilIdle();
    EXPECT_TRUE(reported.isEmpty());
}

} // namespace
