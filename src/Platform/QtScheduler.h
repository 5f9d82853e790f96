#pragma once

#include "Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <memory>

// Tasks and timers on a Qt thread, through a context object living there. Posting, waiting,
// asking and stopping are safe against each other from any thread: a task is queued only
// under the lock that stopping takes too, so nothing is posted to a context on its way out.
class QtThreadScheduler : public Scheduler
{
public:
    ~QtThreadScheduler() override;

    void post(Task task) override;
    TimerHandle postAfter(double delay, Task task) override;
    TimerHandle repeat(double interval, Task task) override;
    // Waits outside the lock; returns once the task has run or was dropped by a stop.
    void sync(Task task) override;
    bool isCurrent() const override;
    const Clock &clock() const override { return SteadyClock::instance(); }
    QString label() const override { return label_; }

    // Timers started here and not yet freed; a cancelled one is freed at once.
    int liveTimerCount() const;
    // The same over every scheduler of the process, those that services keep to themselves too.
    static int liveTimersInProcess();

    struct Core;

protected:
    // `context` lives on `thread`; the scheduler owns it from here on.
    QtThreadScheduler(QString label, QThread *thread, QObject *context);
    // Later tasks are dropped and waits return at once; false when that was so already.
    bool stopAccepting();
    QObject *context() const;

private:
    TimerHandle startTimer(double delay, bool repeating, Task task);

    QString label_;
    QThread *const thread_;
    const std::shared_ptr<Core> core_;
};

// The GUI thread's scheduler. Its tasks and timers go with it.
class MainThreadScheduler final : public QtThreadScheduler
{
public:
    // Must be created after the application object, on the main thread, and go there.
    MainThreadScheduler();
    ~MainThreadScheduler() override;
};

// One serial queue: a QThread named after the queue's label, with a context object on it.
// Stopped and joined when it goes (Qt aborts on a thread still running at exit).
class SerialQueue final : public QtThreadScheduler
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue() override;

    // Refuses later tasks, finishes the task running now, drops the rest, and joins the
    // thread. On the main thread it answers the queue's calls to the main thread while it
    // joins, so a queue waiting on main cannot hold the stop. Any thread; idempotent.
    void stop();
    // The first half of `stop`, which returns at once: stopping several queues this way
    // first lets their threads end side by side.
    void beginStop();
    // The thread has ended.
    bool isJoined() const;

private:
    SerialQueue(const QString &label, std::unique_ptr<QThread> thread);

    std::unique_ptr<QThread> thread_;
};
