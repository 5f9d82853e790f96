#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM, SIGINT, SIGHUP (the terminal closed) and SIGQUIT into a call on the main
// thread, so that the application leaves its event loop and shuts down in order instead of
// dying mid-write with its children left behind. The signals are taken from `install`, the
// first thing the process does, until it ends: one that comes before there is a receiver
// waits for it, and one that comes after the receiver has gone, while the process winds
// down, is dropped.
class TerminationSignals final : public QObject
{
public:
    // Takes the signals from now on; once per process, before any thread is started.
    static bool install();

    // Hands every signal taken, those that came before it too, to `onSignal` on this thread
    // once its event loop runs. Made on the main thread, after the application object.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    static void handle(int signal);

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
