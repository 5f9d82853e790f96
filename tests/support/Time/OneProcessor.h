#pragma once

#include <algorithm>
#include <sched.h>

// This thread, and every thread it starts while this lives, on the one processor it runs on
// now: they take turns as they do on a busy machine. Where the system refuses, nothing changes.
class OneProcessor final
{
public:
    OneProcessor()
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(sched_getcpu(), 0), &one);
        pinned_ = sched_getaffinity(0, sizeof(previous_), &previous_) == 0 && sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneProcessor()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof(previous_), &previous_);
    }
    OneProcessor(const OneProcessor &) = delete;
    OneProcessor &operator=(const OneProcessor &) = delete;

    bool isPinned() const { return pinned_; }

private:
    cpu_set_t previous_;
    bool pinned_ = false;
};
