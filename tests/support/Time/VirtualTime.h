#pragma once

#include "Scheduler.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class VirtualTimeLoop;

class VirtualClock final : public Clock
{
public:
    TimePoint now() const override { return current; }
    // Starts well away from zero, as a steady clock does.
    TimePoint current = TimePoint(std::chrono::hours(1000));
};

// One thread of execution in virtual time.
class VirtualScheduler final : public Scheduler
{
public:
    ~VirtualScheduler() override;

    void post(Task task) override;
    TimerHandle postAfter(double delay, Task task) override;
    TimerHandle repeat(double interval, Task task) override;
    void sync(Task task) override;
    bool isCurrent() const override;
    const Clock &clock() const override;
    QString label() const override { return label_; }

private:
    friend class VirtualTimeLoop;
    VirtualScheduler(VirtualTimeLoop &loop, QString label) : loop_(loop), label_(std::move(label)) {}

    VirtualTimeLoop &loop_;
    QString label_;
};

// Runs the main thread's and every queue's tasks in (due time, sequence) order on the
// calling thread, moving a virtual clock: a 5-second timeout is tested in microseconds.
class VirtualTimeLoop final
{
public:
    struct Wait
    {
        QString from;
        QString to;
    };

    VirtualTimeLoop();
    ~VirtualTimeLoop();
    VirtualTimeLoop(const VirtualTimeLoop &) = delete;
    VirtualTimeLoop &operator=(const VirtualTimeLoop &) = delete;

    // The main thread, made with the loop.
    VirtualScheduler &main() { return *main_; }
    std::unique_ptr<VirtualScheduler> makeScheduler(const QString &label);

    const VirtualClock &clock() const { return clock_; }
    TimePoint now() const { return clock_.current; }
    double elapsed() const { return secondsBetween(start_, clock_.current); }

    // Runs every task due now, including those they post for now.
    void runUntilIdle();
    // Runs every task due within `seconds` in order, then leaves the clock at the end.
    void runFor(double seconds);
    // Runs tasks in order until `condition` holds or `maxSeconds` pass; true when it held.
    bool runUntil(const std::function<bool()> &condition, double maxSeconds);
    // Runs the next task whatever its time; false when nothing is scheduled.
    bool runNext();

    size_t pendingCount() const { return tasks_.size(); }
    // Timers set and neither run (one-shot), cancelled nor dropped; a cancelled one goes at once.
    size_t liveTimerCount() const { return timerKeys_.size(); }
    // Every sync wait between two different schedulers, in order.
    const std::vector<Wait> &waits() const { return waits_; }
    // The scheduler running now, or null between tasks.
    const VirtualScheduler *current() const { return current_; }

private:
    friend class VirtualScheduler;
    struct Entry
    {
        VirtualScheduler *target;
        Task task;
        std::shared_ptr<TimerState> state;
        double interval; // > 0 for a repeating timer
    };
    using Key = std::pair<TimePoint, quint64>;

    void schedule(VirtualScheduler *target, TimePoint due, Task task,
                  std::shared_ptr<TimerState> state, double interval);
    // A timer's entry, taken out of the loop the moment it is cancelled on the loop's thread.
    void cancelTimer(const TimerState *state);
    void runEntry(const Key &key);
    void forget(VirtualScheduler *target);
    void runSync(VirtualScheduler *target, const Task &task);

    VirtualClock clock_;
    TimePoint start_;
    quint64 sequence_ = 0;
    std::map<Key, Entry> tasks_;
    // Where each live timer's next run waits in `tasks_`.
    std::map<const TimerState *, Key> timerKeys_;
    const std::thread::id thread_ = std::this_thread::get_id();
    // Gone with the loop: a handle that outlives it cancels nothing here.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<VirtualScheduler> main_;
    VirtualScheduler *current_ = nullptr;
    std::vector<Wait> waits_;
};
