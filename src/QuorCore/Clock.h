#pragma once

#include <chrono>

// The one monotonic time source of every elapsed-time rule (guards, shields, timeouts,
// expiries). Production reads std::chrono::steady_clock; tests move a virtual clock.
using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// Seconds as the protocol's constants give them (doubles), as a clock duration.
inline Duration seconds(double value)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

inline double secondsBetween(TimePoint from, TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

class Clock
{
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SteadyClock final : public Clock
{
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    static const SteadyClock &instance()
    {
        static const SteadyClock clock;
        return clock;
    }
};
