#pragma once

#include "Scheduler.h"

// A scheduler for code that reports through one when the target reads only what it returns:
// posted work is dropped, waited work runs at once.
class DiscardingScheduler final : public Scheduler
{
public:
    void post(Task) override {}
    TimerHandle postAfter(double, Task) override { return {}; }
    TimerHandle repeat(double, Task) override { return {}; }
    void sync(Task task) override { task(); }
    bool isCurrent() const override { return true; }
    const Clock &clock() const override { return SteadyClock::instance(); }
    QString label() const override { return QStringLiteral("fuzz"); }
};
