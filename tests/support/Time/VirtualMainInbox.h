#pragma once

#include "VirtualTime.h"

#include <mutex>
#include <vector>

// The virtual main thread as a service on a real thread sees it: tasks posted from any
// thread wait in an inbox that the main thread empties every `interval` virtual seconds,
// in the order they came. Time and timers are the virtual main thread's.
class VirtualMainInbox final : public Scheduler
{
public:
    explicit VirtualMainInbox(VirtualScheduler &main, double interval = 0.01)
        : main_(main), drain_(main.repeat(interval, [this] { drain(); }))
    {
    }

    void post(Task task) override
    {
        std::lock_guard guard(lock_);
        inbox_.push_back(std::move(task));
    }
    TimerHandle postAfter(double delay, Task task) override { return main_.postAfter(delay, std::move(task)); }
    TimerHandle repeat(double interval, Task task) override { return main_.repeat(interval, std::move(task)); }
    void sync(Task task) override { main_.sync(std::move(task)); }
    bool isCurrent() const override { return main_.isCurrent(); }
    const Clock &clock() const override { return main_.clock(); }
    QString label() const override { return main_.label(); }

    // Runs what has arrived; on the virtual main thread.
    void drain()
    {
        std::vector<Task> arrived;
        {
            std::lock_guard guard(lock_);
            arrived.swap(inbox_);
        }
        for (Task &task : arrived)
            task();
    }

private:
    VirtualScheduler &main_;
    std::mutex lock_;
    std::vector<Task> inbox_;
    TimerHandle drain_;
};
