#include "VirtualTime.h"

VirtualScheduler::~VirtualScheduler()
{
    loop_.forget(this);
}

void VirtualScheduler::post(Task task)
{
    loop_.schedule(this, loop_.now(), std::move(task), nullptr, 0);
}

TimerHandle VirtualScheduler::postAfter(double delay, Task task)
{
    auto state = std::make_shared<TimerState>();
    loop_.schedule(this, loop_.now() + seconds(std::max(0.0, delay)), std::move(task), state, 0);
    return TimerHandle(state);
}

TimerHandle VirtualScheduler::repeat(double interval, Task task)
{
    auto state = std::make_shared<TimerState>();
    const double step = std::max(interval, 1e-6);
    loop_.schedule(this, loop_.now() + seconds(step), std::move(task), state, step);
    return TimerHandle(state);
}

void VirtualScheduler::sync(Task task)
{
    loop_.runSync(this, task);
}

bool VirtualScheduler::isCurrent() const
{
    return loop_.current_ == this;
}

const Clock &VirtualScheduler::clock() const
{
    return loop_.clock_;
}

VirtualTimeLoop::VirtualTimeLoop()
    : start_(clock_.current), main_(new VirtualScheduler(*this, QStringLiteral("main")))
{
}

VirtualTimeLoop::~VirtualTimeLoop()
{
    tasks_.clear();
    main_.reset();
}

std::unique_ptr<VirtualScheduler> VirtualTimeLoop::makeScheduler(const QString &label)
{
    return std::unique_ptr<VirtualScheduler>(new VirtualScheduler(*this, label));
}

void VirtualTimeLoop::schedule(VirtualScheduler *target, TimePoint due, Task task,
                               std::shared_ptr<TimerState> state, double interval)
{
    tasks_.emplace(Key{due, sequence_++}, Entry{target, std::move(task), std::move(state), interval});
}

void VirtualTimeLoop::forget(VirtualScheduler *target)
{
    std::erase_if(tasks_, [target](const auto &item) { return item.second.target == target; });
}

void VirtualTimeLoop::runEntry(const Key &key)
{
    auto node = tasks_.extract(key);
    Entry entry = std::move(node.mapped());
    if (entry.state && entry.state->cancelled)
        return;
    if (clock_.current < key.first)
        clock_.current = key.first;
    if (entry.interval > 0) {
        // Re-arm first, so the task may cancel its own timer.
        schedule(entry.target, key.first + seconds(entry.interval), entry.task, entry.state,
                 entry.interval);
    } else if (entry.state) {
        entry.state->finished = true;
    }
    VirtualScheduler *previous = current_;
    current_ = entry.target;
    entry.task();
    current_ = previous;
}

void VirtualTimeLoop::runSync(VirtualScheduler *target, const Task &task)
{
    if (current_ != target) {
        waits_.push_back(Wait{current_ ? current_->label() : QStringLiteral("test"), target->label()});
        // A serial queue runs a waited-for task behind the ones already queued for now.
        std::vector<Key> queued;
        for (const auto &[key, entry] : tasks_) {
            if (key.first > clock_.current)
                break;
            if (entry.target == target)
                queued.push_back(key);
        }
        for (const Key &key : queued)
            if (tasks_.contains(key))
                runEntry(key);
    }
    VirtualScheduler *previous = current_;
    current_ = target;
    task();
    current_ = previous;
}

void VirtualTimeLoop::runUntilIdle()
{
    while (!tasks_.empty() && tasks_.begin()->first.first <= clock_.current)
        runEntry(tasks_.begin()->first);
}

void VirtualTimeLoop::runFor(double secondsToRun)
{
    const TimePoint end = clock_.current + seconds(secondsToRun);
    while (!tasks_.empty() && tasks_.begin()->first.first <= end)
        runEntry(tasks_.begin()->first);
    clock_.current = end;
}

bool VirtualTimeLoop::runUntil(const std::function<bool()> &condition, double maxSeconds)
{
    const TimePoint end = clock_.current + seconds(maxSeconds);
    runUntilIdle();
    while (!condition()) {
        if (tasks_.empty() || tasks_.begin()->first.first > end) {
            clock_.current = std::max(clock_.current, end);
            return condition();
        }
        runEntry(tasks_.begin()->first);
    }
    return true;
}

bool VirtualTimeLoop::runNext()
{
    if (tasks_.empty())
        return false;
    runEntry(tasks_.begin()->first);
    return true;
}
