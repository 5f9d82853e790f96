#pragma once

#include "Clock.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using Task = std::function<void()>;

// Shared between a scheduled task and its handle.
class TimerState final
{
public:
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};

    // The scheduler's way to stop the timer and free its task; called once, by the first
    // cancel, on the cancelling thread (at once when the timer was cancelled already).
    void setRelease(std::function<void()> release)
    {
        {
            std::lock_guard guard(lock_);
            if (!cancelled) {
                release_ = std::move(release);
                return;
            }
        }
        release();
    }

    void cancel()
    {
        std::function<void()> release;
        {
            std::lock_guard guard(lock_);
            if (cancelled.exchange(true))
                return;
            release.swap(release_);
        }
        if (release)
            release();
    }

private:
    std::mutex lock_;
    std::function<void()> release_;
};

// A deferred task or timer. Move-only; cancels the task when it goes, like a timer owned
// by its holder. Cancelling from any thread is safe; a cancelled task never runs again, and
// its timer and task are freed at once (on their own thread's next turn when cancelled from
// another thread), not at the deadline they were set for.
class TimerHandle final
{
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    ~TimerHandle() { cancel(); }
    TimerHandle(const TimerHandle &) = delete;
    TimerHandle &operator=(const TimerHandle &) = delete;
    TimerHandle(TimerHandle &&other) noexcept : state_(std::move(other.state_)) {}
    TimerHandle &operator=(TimerHandle &&other) noexcept
    {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    void cancel()
    {
        if (state_)
            state_->cancel();
        state_.reset();
    }
    // Scheduled and neither cancelled nor (for a one-shot task) already run.
    bool isActive() const { return state_ && !state_->cancelled && !state_->finished; }

private:
    std::shared_ptr<TimerState> state_;
};

// One thread of execution: the main thread or one serial queue. Every queue, timer and
// deferred work item of the application goes through this interface, so tests can run
// them all in virtual time.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    // Runs the task later on this scheduler, in the order posted.
    virtual void post(Task task) = 0;
    // Runs the task once after `delay` seconds unless the handle is cancelled first.
    [[nodiscard]] virtual TimerHandle postAfter(double delay, Task task) = 0;
    // Runs the task every `interval` seconds (first after one interval) until cancelled.
    [[nodiscard]] virtual TimerHandle repeat(double interval, Task task) = 0;
    // Runs the task on this scheduler and waits for it; runs it at once when called from it.
    virtual void sync(Task task) = 0;
    // True when the caller is running on this scheduler.
    virtual bool isCurrent() const = 0;

    virtual const Clock &clock() const = 0;
    virtual QString label() const = 0;

    TimePoint now() const { return clock().now(); }
};

// Wraps a callback so it does nothing once its owner is gone.
template <typename Owner, typename Fn>
auto weakly(const std::shared_ptr<Owner> &owner, Fn fn)
{
    return [weak = std::weak_ptr<Owner>(owner), fn = std::move(fn)](auto &&...args) {
        if (auto strong = weak.lock())
            fn(*strong, std::forward<decltype(args)>(args)...);
    };
}
