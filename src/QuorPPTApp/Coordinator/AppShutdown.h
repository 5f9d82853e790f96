#pragma once

#include <functional>
#include <memory>
#include <span>

class AppDelegate;
class SerialQueue;

// How the process ends once its event loop is over, on the main thread, in the one order
// that never waits on a thread that may be waiting on the main thread:
// 1. every outside program still running is ended (`endOutsidePrograms`: those of the
//    facilities; the coordinator ended its services' own when the application was about to
//    quit), so that no queue is held by a child process;
// 2. the coordinator goes with its services, whose last tasks land on their queues;
// 3. every queue refuses new work and is told to end, all of them at once, so that their
//    threads (and the pool of Qt's painting) end side by side;
// 4. each is joined; a call to the main thread that one of them is making meanwhile (the
//    input-source switch of a blank, the screens of a WPS read) is answered while it does.
namespace AppShutdown {

void run(std::shared_ptr<AppDelegate> &delegate, const std::function<void()> &endOutsidePrograms,
         std::span<SerialQueue *const> queues);

} // namespace AppShutdown
