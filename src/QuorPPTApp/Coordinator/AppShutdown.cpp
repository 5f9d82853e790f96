#include "AppShutdown.h"

#include "AppDelegate.h"
#include "QtScheduler.h"

#include <QThreadPool>
#include <thread>

namespace AppShutdown {

void run(std::shared_ptr<AppDelegate> &delegate, const std::function<void()> &endOutsidePrograms,
         std::span<SerialQueue *const> queues)
{
    if (endOutsidePrograms)
        endOutsidePrograms();
    delegate.reset();
    for (SerialQueue *queue : queues)
        queue->beginStop();
    // Qt's painting keeps a pool of threads that the application object would otherwise join
    // one after the other at its end: they end beside the queues.
    std::thread pool([] { QThreadPool::globalInstance()->waitForDone(); });
    for (SerialQueue *queue : queues)
        queue->stop();
    pool.join();
}

} // namespace AppShutdown
