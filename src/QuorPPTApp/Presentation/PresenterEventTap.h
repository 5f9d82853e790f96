#pragma once

#include "Accessibility.h"
#include "InputEvents.h"
#include "Scheduler.h"

#include <QString>
#include <functional>
#include <memory>

// Takes presenter-remote keys: while armed it swallows Page Up and Page Down and reports
// "prev" or "next" on the main thread; every other key, and these two while not armed,
// pass through to the frontmost application. Main thread only.
class PresenterEventTap final : public std::enable_shared_from_this<PresenterEventTap>
{
public:
    static constexpr quint16 pageUpKeyCode = 116;
    static constexpr quint16 pageDownKeyCode = 121;

    // isArmed is asked on every key press, so it must be cheap.
    static std::shared_ptr<PresenterEventTap> create(Accessibility &accessibility, InputEvents &input,
                                                     Scheduler &main, std::function<bool()> isArmed,
                                                     std::function<void(const QString &)> onPresenterKey);
    ~PresenterEventTap();
    PresenterEventTap(const PresenterEventTap &) = delete;
    PresenterEventTap &operator=(const PresenterEventTap &) = delete;

    // True when the tap is installed; false without Accessibility trust or a tap.
    bool start();
    // Harmless when not started or already stopped.
    void stop();

private:
    PresenterEventTap(Accessibility &accessibility, InputEvents &input, Scheduler &main,
                      std::function<bool()> isArmed, std::function<void(const QString &)> onPresenterKey);
    KeyTapVerdict handleEvent(const KeyTapEvent &event);

    Accessibility &accessibility;
    InputEvents &input;
    Scheduler &main;
    // The tap's source on the main loop goes with the tap.
    std::unique_ptr<KeyTap> eventTap;
    const std::function<bool()> isArmed;
    const std::function<void(const QString &)> onPresenterKey;
};
