#pragma once

#include "Accessibility.h"

// This machine offers no accessibility access to other applications: never trusted, and
// every element operation fails.
class SystemAccessibility final : public Accessibility
{
public:
    bool isProcessTrusted() const override { return false; }
    AccessibilityElement applicationElement(qint32) override { return nullptr; }
    void setMessagingTimeout(const AccessibilityElement &, double) override {}
    std::optional<AccessibilityValue> attribute(const AccessibilityElement &, const QString &) override
    {
        return std::nullopt;
    }
    bool setAttribute(const AccessibilityElement &, const QString &, const AccessibilityValue &) override
    {
        return false;
    }
    bool performAction(const AccessibilityElement &, const QString &) override { return false; }
};
