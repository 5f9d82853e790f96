#pragma once

#include "InputEvents.h"

// This machine has no way to post events into other applications or to tap the keyboard:
// events go nowhere and no tap can be created.
class SystemInputEvents final : public InputEvents
{
public:
    void postKeyPress(quint16) override {}
    void postLeftClick(QPointF) override {}
    void postMouseMove(QPointF) override {}
    std::unique_ptr<KeyTap> createKeyDownTap(KeyTapHandler) override { return nullptr; }
    void selectAsciiCapableInputSource() override {}
};
