#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int takenSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The handler may only write to a descriptor; the receiver reads it on the main thread. Both
// ends stay open until the process ends, so a signal is never met by the default action.
int signalPipe[2] = {-1, -1};
std::atomic<bool> installed{false};
// The process that took the signals: a child between its fork and its program still runs
// the handler, and its signals are its own.
pid_t owner = 0;

} // namespace

bool TerminationSignals::install()
{
    if (installed)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    for (const int end : signalPipe)
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    owner = ::getpid();
    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (const int signal : takenSignals)
        all = ::sigaction(signal, &action, nullptr) == 0 && all;
    installed = all;
    return all;
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (!installed)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[64];
        const ssize_t count = ::read(signalPipe[0], numbers, sizeof numbers);
        for (ssize_t i = 0; i < count && onSignal_; ++i)
            onSignal_(numbers[i]);
    });
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::handle(int signal)
{
    if (::getpid() != owner) {
        // A child not yet running its program ends by the signal, as the program would.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit: this one may go.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}
