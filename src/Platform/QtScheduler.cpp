#include "QtScheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

QtThreadScheduler::QtThreadScheduler(QString label, QObject *context)
    : label_(std::move(label)), context_(context)
{
}

void QtThreadScheduler::post(Task task)
{
    if (!accepting_ || !context_)
        return;
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

TimerHandle QtThreadScheduler::postAfter(double delay, Task task)
{
    return startTimer(delay, false, std::move(task));
}

TimerHandle QtThreadScheduler::repeat(double interval, Task task)
{
    return startTimer(interval, true, std::move(task));
}

TimerHandle QtThreadScheduler::startTimer(double delay, bool repeating, Task task)
{
    auto state = std::make_shared<TimerState>();
    const int milliseconds = std::max(0, static_cast<int>(delay * 1000.0 + 0.5));
    auto start = [this, state, milliseconds, repeating, task = std::move(task)]() mutable {
        if (state->cancelled || !context_)
            return;
        auto *timer = new QTimer(context_);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeating);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, state, repeating, task]() {
            if (state->cancelled) {
                timer->stop();
                timer->deleteLater();
                return;
            }
            if (!repeating) {
                state->finished = true;
                timer->deleteLater();
            }
            task();
        });
        timer->start(milliseconds);
    };
    if (isCurrent())
        start();
    else
        post(std::move(start));
    return TimerHandle(state);
}

void QtThreadScheduler::sync(Task task)
{
    if (isCurrent()) {
        task();
        return;
    }
    if (!accepting_ || !context_)
        return;
    QMetaObject::invokeMethod(context_, std::move(task), Qt::BlockingQueuedConnection);
}

bool QtThreadScheduler::isCurrent() const
{
    return context_ && QThread::currentThread() == context_->thread();
}

MainThreadScheduler::MainThreadScheduler() : QtThreadScheduler(QStringLiteral("main"), qApp) {}

SerialQueue::SerialQueue(const QString &label)
    : SerialQueue(label, std::make_unique<QThread>(), new QObject)
{
}

SerialQueue::SerialQueue(const QString &label, std::unique_ptr<QThread> thread, QObject *context)
    : QtThreadScheduler(label, context), thread_(std::move(thread)), queueContext_(context)
{
    thread_->setObjectName(label);
    queueContext_->moveToThread(thread_.get());
    // The context and every timer parented to it are deleted on their own thread, last.
    QObject::connect(thread_.get(), &QThread::finished, thread_.get(),
                     [context]() { delete context; }, Qt::DirectConnection);
    thread_->start();
}

SerialQueue::~SerialQueue()
{
    stop();
}

void SerialQueue::stop()
{
    if (!thread_ || !accepting_.exchange(false))
        return;
    thread_->quit();
    if (QThread::currentThread() == thread_.get())
        return;
    if (qApp && QThread::currentThread() == qApp->thread()) {
        // The queue may be inside a wait on the main thread: keep answering those calls
        // while it finishes, or the two would wait on each other.
        while (!thread_->wait(QDeadlineTimer(20)))
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    } else {
        thread_->wait();
    }
}
