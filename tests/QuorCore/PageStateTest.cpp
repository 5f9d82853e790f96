/*
 * Checks the text frame that carries a PageState, in both directions, and which commands a paused
 * or ended state lets through. A full frame has the page, the total, an "a" pair, two more numbers
 * and a run line; "P" and "E" stand alone for paused and ended. Encoding is tested first, then the
 * round trip, then parsing of odd input, where std::nullopt means that the frame was refused.
 */
#include "PageState.h"

#include <gtest/gtest.h>

namespace {
// The four zeros fill the "a" pair and the two numbers after it, which is also what parse is
// expected to give when those lines are absent.
PageState state(qint64 page, qint64 total, bool paused = false, bool ended = false)
{
    return PageState(page, total, 0, 0, 0, 0, paused, ended);
}
} // namespace

TEST(PageState, EncodesFullFrameOrCapabilityMarker)
{
    struct Case { PageState state; bool pause, end, running; QByteArray frame; };
    // A marker needs both the state's flag and the matching capability. Paused goes before ended:
    // with both flags and both capabilities set the frame is "P", and without the pause capability
    // it is "E". The run value comes from the third argument of encode, not from the state.
    const Case cases[] = {
        {PageState(3, 12, 0, 0, 1, 0, false, false), false, false, true, "3\n12\na0/0\n1\n0\nrun=1"},
        {PageState(-2, 5, 2, 4, 0, 1, false, false), true, true, false, "-2\n5\na2/4\n0\n1\nrun=0"},
        {state(3, 12, true, true), true, true, true, "P"},
        {state(3, 12, true, true), false, true, true, "E"},
        {state(3, 12, true, false), false, true, true, "3\n12\na0/0\n0\n0\nrun=1"},
        {state(3, 12, false, true), true, false, false, "3\n12\na0/0\n0\n0\nrun=0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.state.encode(c.pause, c.end, c.running), c.frame);
}

TEST(PageState, FullFrameParsesBackToAnEqualState)
{
    // None of these is paused or ended, since a bare marker would lose the page numbers. The run
    // line is not part of the state, so both values must parse back equal. The total of 9000000000
    // needs more than 32 bits.
    const PageState states[] = {
        PageState(0, 0, 0, 0, 0, 0, false, false),
        PageState(3, 12, 1, 4, 1, 0, false, false),
        PageState(12, 12, 0, 0, 0, 1, false, false),
        PageState(1, 9000000000, -1, 7, 2, 5, false, false),
    };
    for (const PageState &original : states)
        for (bool running : {false, true})
            EXPECT_EQ(PageState::parse(QString::fromUtf8(original.encode(true, true, running))), original)
                << original.page << "/" << original.total;
}

TEST(PageState, ParseRefusesMalformedFrames)
{
    struct Case { QString frame; std::optional<PageState> state; };
    // Page and total decide whether a frame is accepted: both must be numbers, with the page from
    // 0 to the total, so 5 of 3 is refused. Later lines are optional and fall back to 0 when
    // unreadable, as "yes" does.
    const Case cases[] = {
        {"P", state(0, 0, true, false)},
        {"E", state(0, 0, false, true)},
        {" P", std::nullopt},
        {"3\n12", state(3, 12)},
        {"0\n0", state(0, 0)},
        {"\n\n3\n12\n", state(3, 12)},
        {" 3 \n\t12", state(3, 12)},
        {"+3\n12", state(3, 12)},
        {"5\n3", std::nullopt},
        {"-1\n3", std::nullopt},
        {"3", std::nullopt},
        {"", std::nullopt},
        {"3\n\n12", std::nullopt},
        {"3\r\n12", std::nullopt}, // CR LF is one character, no LF separator
        {"3\n12x", std::nullopt},
        {"3\n12\na2/5\n1\n1\nrun=1", PageState(3, 12, 2, 5, 1, 1, false, false)},
        {"3\n12\nx1/2", state(3, 12)},
        {"3\n12\na/3", state(3, 12)},
        {"3\n12\na1//2", PageState(3, 12, 1, 2, 0, 0, false, false)},
        {"3\n12\na1/2/3", state(3, 12)},
        {"3\n12\nax/2", PageState(3, 12, 0, 2, 0, 0, false, false)},
        {"3\n12\na\u03011/2", state(3, 12)}, // "a" with an accent is another character
        {"3\n12\na0/0\n7\nyes\nrun=1\nmore", PageState(3, 12, 0, 0, 7, 0, false, false)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PageState::parse(c.frame), c.state) << c.frame.toStdString();
}

TEST(PageState, PausedAndEndedStatesLimitPresentationCommands)
{
    const PageState running = state(3, 12);
    const PageState paused = state(3, 12, true, false);
    const PageState ended = state(3, 12, false, true);
    const PageState both = state(3, 12, true, true);
    struct Case { QString command; bool running, paused, ended, both; };
    // With both flags set the stricter paused rule wins, so prev is refused although ended alone
    // allows it. "Next" passes in every state because the match is case-sensitive and it is not a
    // presentation command.
    const Case cases[] = {
        {"next", true, false, false, false},
        {"prev", true, false, true, false},
        {"blank", true, false, false, false},
        {"goto:4", true, false, false, false},
        {"media:play", true, true, true, true},
        {"script:0", true, true, true, true},
        {"Next", true, true, true, true},
    };
    for (const Case &c : cases) {
        // Names the command in a failure of any of the four checks below, which otherwise look the
        // same for each row.
        SCOPED_TRACE(c.command.toStdString());
        EXPECT_EQ(running.permitsPresentationControl(c.command), c.running);
        EXPECT_EQ(paused.permitsPresentationControl(c.command), c.paused);
        EXPECT_EQ(ended.permitsPresentationControl(c.command), c.ended);
        EXPECT_EQ(both.permitsPresentationControl(c.command), c.both);
    }
}
