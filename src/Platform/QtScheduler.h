#pragma once

#include "Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <memory>

// Tasks and timers on an existing Qt thread, through a context object living there.
class QtThreadScheduler : public Scheduler
{
public:
    void post(Task task) override;
    TimerHandle postAfter(double delay, Task task) override;
    TimerHandle repeat(double interval, Task task) override;
    void sync(Task task) override;
    bool isCurrent() const override;
    const Clock &clock() const override { return SteadyClock::instance(); }
    QString label() const override { return label_; }

protected:
    QtThreadScheduler(QString label, QObject *context);
    QObject *context() const { return context_; }
    // False once the thread is stopping: later tasks are dropped, waits return at once.
    std::atomic<bool> accepting_{true};

private:
    TimerHandle startTimer(double delay, bool repeating, Task task);

    QString label_;
    QPointer<QObject> context_;
};

// The GUI thread's scheduler.
class MainThreadScheduler final : public QtThreadScheduler
{
public:
    // Must be created after the application object, on the main thread.
    MainThreadScheduler();
};

// One serial queue: a QThread named after the queue's label, with a context object on it.
// Stopped and joined when it goes (Qt aborts on a thread still running at exit).
class SerialQueue final : public QtThreadScheduler
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue() override;

    // Finishes the task running now, drops the rest, and joins the thread.
    void stop();

private:
    SerialQueue(const QString &label, std::unique_ptr<QThread> thread, QObject *context);

    std::unique_ptr<QThread> thread_;
    QObject *queueContext_;
};
