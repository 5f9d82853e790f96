#include "QtScheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <condition_variable>

struct QtThreadScheduler::Core
{
    std::mutex lock;
    bool accepting = true;      // under `lock`
    QObject *context = nullptr; // lives while `accepting` holds
    std::atomic<int> liveTimers{0};
};

namespace {

std::atomic<int> timersInProcess{0};

// One timer and its task, on the scheduler's thread; counted while it exists.
class TaskTimer final : public QTimer
{
public:
    TaskTimer(QObject *context, std::shared_ptr<QtThreadScheduler::Core> core, std::shared_ptr<TimerState> state,
              Task task, bool repeating)
        : QTimer(context), core_(std::move(core)), state_(std::move(state)), task_(std::move(task))
    {
        ++core_->liveTimers;
        ++timersInProcess;
        setTimerType(Qt::PreciseTimer);
        setSingleShot(!repeating);
        connect(this, &QTimer::timeout, this, &TaskTimer::fire);
    }
    ~TaskTimer() override
    {
        --core_->liveTimers;
        --timersInProcess;
    }

    // Stops the timer and frees it with its task: at once, or right after its task returns
    // when that is what cancels it.
    void release()
    {
        stop();
        if (firing_) {
            retired_ = true;
            return;
        }
        delete this;
    }

private:
    void fire()
    {
        firing_ = true;
        if (!state_->cancelled) {
            if (isSingleShot()) {
                state_->finished = true;
                retired_ = true;
            }
            task_();
        }
        if (state_->cancelled || retired_) {
            stop();
            // The task goes now; the timer itself once the emission of its signal is over.
            Task task = std::move(task_);
            task = {};
            deleteLater();
        }
        firing_ = false;
    }

    const std::shared_ptr<QtThreadScheduler::Core> core_;
    const std::shared_ptr<TimerState> state_;
    Task task_;
    bool firing_ = false;
    bool retired_ = false;
};

// Tells a caller waiting in sync() that its task has run, or never will: set when the last
// copy of the posted task goes, which a dropped task does too.
class SyncWait final
{
public:
    void finish()
    {
        {
            std::lock_guard guard(lock_);
            finished_ = true;
        }
        done_.notify_all();
    }
    void wait()
    {
        std::unique_lock guard(lock_);
        done_.wait(guard, [this] { return finished_; });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
};

class SyncSignal final
{
public:
    explicit SyncSignal(std::shared_ptr<SyncWait> wait) : wait_(std::move(wait)) {}
    ~SyncSignal() { wait_->finish(); }
    SyncSignal(const SyncSignal &) = delete;
    SyncSignal &operator=(const SyncSignal &) = delete;

private:
    const std::shared_ptr<SyncWait> wait_;
};

} // namespace

QtThreadScheduler::QtThreadScheduler(QString label, QThread *thread, QObject *context)
    : label_(std::move(label)), thread_(thread), core_(std::make_shared<Core>())
{
    core_->context = context;
}

QtThreadScheduler::~QtThreadScheduler()
{
    stopAccepting();
}

bool QtThreadScheduler::stopAccepting()
{
    std::lock_guard guard(core_->lock);
    return std::exchange(core_->accepting, false);
}

QObject *QtThreadScheduler::context() const
{
    return core_->context;
}

void QtThreadScheduler::post(Task task)
{
    std::lock_guard guard(core_->lock);
    if (core_->accepting)
        QMetaObject::invokeMethod(core_->context, std::move(task), Qt::QueuedConnection);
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
    auto start = [core = core_, thread = thread_, state, milliseconds, repeating, task = std::move(task)]() mutable {
        QObject *context = nullptr;
        {
            std::lock_guard guard(core->lock);
            if (!core->accepting || state->cancelled)
                return;
            context = core->context;
        }
        // On the scheduler's thread, where only this thread deletes the context.
        const QPointer<TaskTimer> timer = new TaskTimer(context, core, state, std::move(task), repeating);
        timer->start(milliseconds);
        state->setRelease([weakCore = std::weak_ptr<Core>(core), thread, timer] {
            if (QThread::currentThread() == thread) {
                if (timer)
                    timer->release();
                return;
            }
            const std::shared_ptr<Core> core = weakCore.lock();
            if (!core)
                return;
            std::lock_guard guard(core->lock);
            // A stopped scheduler frees its timers with its context.
            if (core->accepting)
                QMetaObject::invokeMethod(core->context, [timer] {
                    if (timer)
                        timer->release();
                }, Qt::QueuedConnection);
        });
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
    const auto waiting = std::make_shared<SyncWait>();
    {
        auto signal = std::make_shared<SyncSignal>(waiting);
        std::lock_guard guard(core_->lock);
        if (!core_->accepting)
            return;
        QMetaObject::invokeMethod(core_->context, [task = std::move(task), signal = std::move(signal)] { task(); },
                                  Qt::QueuedConnection);
    }
    waiting->wait();
}

bool QtThreadScheduler::isCurrent() const
{
    return QThread::currentThread() == thread_;
}

int QtThreadScheduler::liveTimerCount() const
{
    return core_->liveTimers;
}

int QtThreadScheduler::liveTimersInProcess()
{
    return timersInProcess;
}

MainThreadScheduler::MainThreadScheduler()
    : QtThreadScheduler(QStringLiteral("main"), QCoreApplication::instance()->thread(), new QObject)
{
}

MainThreadScheduler::~MainThreadScheduler()
{
    stopAccepting();
    // Its timers are its children; the tasks still queued for it are dropped with it.
    delete context();
}

SerialQueue::SerialQueue(const QString &label) : SerialQueue(label, std::make_unique<QThread>()) {}

SerialQueue::SerialQueue(const QString &label, std::unique_ptr<QThread> thread)
    : QtThreadScheduler(label, thread.get(), new QObject), thread_(std::move(thread))
{
    thread_->setObjectName(label);
    QObject *const queueContext = context();
    queueContext->moveToThread(thread_.get());
    // The context, every timer parented to it and every task still queued for it go on
    // their own thread, last.
    QObject::connect(thread_.get(), &QThread::finished, thread_.get(), [queueContext] { delete queueContext; },
                     Qt::DirectConnection);
    thread_->start();
}

SerialQueue::~SerialQueue()
{
    stop();
}

void SerialQueue::beginStop()
{
    stopAccepting();
    thread_->quit();
}

void SerialQueue::stop()
{
    beginStop();
    if (QThread::currentThread() == thread_.get())
        return;
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) {
        // The queue may be inside a wait on the main thread: keep answering those calls
        // while it finishes, or the two would wait on each other.
        while (!thread_->wait(QDeadlineTimer(10)))
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    } else {
        thread_->wait();
    }
}

bool SerialQueue::isJoined() const
{
    return thread_->isFinished();
}
