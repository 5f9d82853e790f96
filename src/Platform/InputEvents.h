#pragma once

#include <QPointF>
#include <functional>
#include <memory>

// One event seen by a key tap: a key going down, or the system switching the tap off
// (a callback took too long, or user input).
struct KeyTapEvent
{
    enum class Kind { keyDown, disabledByTimeout, disabledByUserInput };
    Kind kind = Kind::keyDown;
    quint16 keyCode = 0; // keyDown only
};

enum class KeyTapVerdict { pass, drop };

// An installed tap; removed when it goes. Its handler runs on the main thread.
class KeyTap
{
public:
    virtual ~KeyTap() = default;
    virtual void setEnabled(bool enabled) = 0;
};

// Synthetic keys and clicks, the system-wide key tap, and the keyboard input source.
// Key codes are the platform's virtual key codes (B 11, Return 36, Page Up 116, ...).
class InputEvents
{
public:
    using KeyTapHandler = std::function<KeyTapVerdict(const KeyTapEvent &)>;

    virtual ~InputEvents() = default;

    // A key-down and a key-up from the HID system state, posted at the HID level: they
    // reach whichever application is frontmost.
    virtual void postKeyPress(quint16 keyCode) = 0;
    // Left button press and release at a point (top-left origin), posted at the HID level.
    virtual void postLeftClick(QPointF point) = 0;
    virtual void postMouseMove(QPointF point) = 0;

    // An active tap at the head of the session's taps for key-down events, created
    // disabled; null when it cannot be created.
    virtual std::unique_ptr<KeyTap> createKeyDownTap(KeyTapHandler handler) = 0;

    // Selects the current ASCII-capable keyboard input source, when there is one, so an
    // input method cannot swallow a synthetic letter. Main thread only.
    virtual void selectAsciiCapableInputSource() = 0;
};
