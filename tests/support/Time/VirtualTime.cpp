/*
 * Queues the tasks of several schedulers in one map ordered by due time, then sequence number, and
 * runs them on the calling thread against a virtual clock. Schedulers forward to the loop: posts
 * and timers become entries through schedule, and sync goes to runSync. The run methods pass the
 * earliest entry to runEntry, which takes it out, re-arms a repeating timer and calls the task. A
 * second map leads from a timer's state to its entry's key, so both maps must change together.
 */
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
    // A negative delay counts as 0: the task is due now, behind those already queued for now.
    loop_.schedule(this, loop_.now() + seconds(std::max(0.0, delay)), std::move(task), state, 0);
    return TimerHandle(state);
}

TimerHandle VirtualScheduler::repeat(double interval, Task task)
{
    auto state = std::make_shared<TimerState>();
    // An interval of 0 marks a one-shot entry, so repeat(0, task) gets a step of 1e-6 to stay a
    // repeat.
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
    // Goes first, so that release hooks fired while the tasks are freed find the loop gone and
    // leave the maps alone.
    alive_.reset();
    timerKeys_.clear();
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
    const Key key{due, sequence_++};
    if (state) {
        // Only a new state gets the hook; a re-armed repeat reuses its state and just replaces the
        // key.
        if (timerKeys_.insert_or_assign(state.get(), key).second) {
            // Off the loop's thread only the flag is set: the entry is dropped when it comes due.
            state->setRelease([this, alive = std::weak_ptr<bool>(alive_), raw = state.get()] {
                if (alive.lock() && std::this_thread::get_id() == thread_)
                    cancelTimer(raw);
            });
        }
    }
    tasks_.emplace(key, Entry{target, std::move(task), std::move(state), interval});
}

void VirtualTimeLoop::cancelTimer(const TimerState *state)
{
    const auto where = timerKeys_.find(state);
    if (where == timerKeys_.end())
        return;
    // Taken out first: the task it frees may cancel other timers.
    auto node = tasks_.extract(where->second);
    timerKeys_.erase(where);
}

void VirtualTimeLoop::forget(VirtualScheduler *target)
{
    // Holds the dropped entries until the walk is over, since freeing a task may cancel other
    // timers and change the map under the iterator.
    std::vector<std::map<Key, Entry>::node_type> dropped;
    for (auto item = tasks_.begin(); item != tasks_.end();) {
        auto next = std::next(item);
        if (item->second.target == target) {
            if (item->second.state)
                timerKeys_.erase(item->second.state.get());
            dropped.push_back(tasks_.extract(item));
        }
        item = next;
    }
}

void VirtualTimeLoop::runEntry(const Key &key)
{
    // The node keeps the key alive, which matters because the run methods pass a reference into
    // the map itself.
    auto node = tasks_.extract(key);
    Entry entry = std::move(node.mapped());
    if (entry.state && entry.interval <= 0)
        timerKeys_.erase(entry.state.get());
    if (entry.state && entry.state->cancelled) {
        timerKeys_.erase(entry.state.get());
        return;
    }
    if (clock_.current < key.first)
        clock_.current = key.first;
    // The next run counts from the due time, not the clock: a 2-second repeat due at 10 comes due
    // again at 12, even if the clock is already at 11.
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
        // Keys are copied before anything runs, because tasks change the map. With (now, 3) and
        // (now, 5) for the target and (now, 4) for another, 3 and 5 run and 4 stays queued; a key
        // cancelled meanwhile is skipped.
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
    // Checked before each entry, so the run stops at the first task that makes it true.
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
