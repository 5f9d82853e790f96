#pragma once

// For the tests that wait in real time on a real thread, socket or child process. A test
// waits for an event; these bounds only end one that has hung, so a machine many times
// slower than this one sees the event long before them.
namespace RealTimeBounds {

// The longest a test waits for one thing to happen.
inline constexpr int hangMilliseconds = 60000;
inline constexpr double hangSeconds = hangMilliseconds / 1000.0;

// How long a stand-in for a program that does not end by itself runs: far past any wait,
// so that a test that sees it gone knows it was ended.
inline constexpr int hangingProgramSeconds = 10 * hangMilliseconds / 1000;

// For a test of what a real time limit does to a program that must first get somewhere
// (start its child, print its answer): runs `attempt` with a limit of `first` seconds,
// doubled each time the program had not got there within it; `attempt` says whether it
// had. False when it never had, with the limit past the hang bound.
template <typename Attempt>
bool withGrowingLimit(double first, Attempt &&attempt)
{
    for (double limit = first; limit <= hangSeconds; limit *= 2)
        if (attempt(limit))
            return true;
    return false;
}

} // namespace RealTimeBounds
