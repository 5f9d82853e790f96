#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the main thread, so the application can leave
// its event loop and shut down in order instead of dying mid-write. One instance per process.
class TerminationSignals final : public QObject
{
public:
    // Must be created on the main thread, after the application object.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return installed_; }

private:
    static void handle(int signal);

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool ownsPipe_ = false;
    bool installed_ = false;
};
