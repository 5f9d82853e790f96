#pragma once

#include "FakeTrace.h"
#include "InputEvents.h"

#include <QList>
#include <mutex>

// Records every synthetic key, click and move, holds the one key tap, and lets a test
// deliver key events to it as the system would.
class FakeInputEvents final : public InputEvents
{
public:
    FakeTrace *trace = nullptr;
    // Where posted keys go (the fixture hands them to the frontmost fake application).
    std::function<void(quint16)> onKeyPress;
    bool canCreateTap = true;

    void postKeyPress(quint16 keyCode) override
    {
        {
            std::lock_guard guard(lock_);
            keys_.append(keyCode);
        }
        if (trace)
            trace->add(QStringLiteral("key %1").arg(keyCode));
        if (onKeyPress)
            onKeyPress(keyCode);
    }
    void postLeftClick(QPointF point) override
    {
        std::lock_guard guard(lock_);
        clicks_.append(point);
    }
    void postMouseMove(QPointF point) override
    {
        std::lock_guard guard(lock_);
        moves_.append(point);
    }
    std::unique_ptr<KeyTap> createKeyDownTap(KeyTapHandler handler) override
    {
        if (!canCreateTap)
            return nullptr;
        auto tap = std::make_unique<Tap>(*this);
        handler_ = std::move(handler);
        tap_ = tap.get();
        return tap;
    }
    void selectAsciiCapableInputSource() override
    {
        {
            std::lock_guard guard(lock_);
            ++inputSourceSelections_;
        }
        if (trace)
            trace->add(QStringLiteral("ascii input source"));
    }

    QList<quint16> keys() const
    {
        std::lock_guard guard(lock_);
        return keys_;
    }
    QList<QPointF> clicks() const
    {
        std::lock_guard guard(lock_);
        return clicks_;
    }
    QList<QPointF> moves() const
    {
        std::lock_guard guard(lock_);
        return moves_;
    }
    int inputSourceSelections() const
    {
        std::lock_guard guard(lock_);
        return inputSourceSelections_;
    }

    bool hasTap() const { return tap_ != nullptr; }
    bool isTapEnabled() const { return tap_ && tap_->enabled; }
    // The system switching the tap off by itself.
    void disableTap()
    {
        if (tap_)
            tap_->enabled = false;
    }
    // A key press or a notice reaching the tap; without an enabled tap every key passes.
    KeyTapVerdict deliver(const KeyTapEvent &event)
    {
        const bool notice = event.kind != KeyTapEvent::Kind::keyDown;
        if (!tap_ || (!tap_->enabled && !notice) || !handler_)
            return KeyTapVerdict::pass;
        return handler_(event);
    }
    KeyTapVerdict pressKey(quint16 keyCode) { return deliver({KeyTapEvent::Kind::keyDown, keyCode}); }

private:
    struct Tap final : KeyTap
    {
        explicit Tap(FakeInputEvents &owner) : owner(owner) {}
        ~Tap() override
        {
            owner.tap_ = nullptr;
            owner.handler_ = nullptr;
        }
        void setEnabled(bool on) override { enabled = on; }
        FakeInputEvents &owner;
        bool enabled = false;
    };

    mutable std::mutex lock_;
    QList<quint16> keys_;
    QList<QPointF> clicks_;
    QList<QPointF> moves_;
    int inputSourceSelections_ = 0;
    Tap *tap_ = nullptr;
    KeyTapHandler handler_;
};
