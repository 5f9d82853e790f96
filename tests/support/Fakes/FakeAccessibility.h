#pragma once

#include "Accessibility.h"
#include "FakeTrace.h"

#include <QMap>
#include <atomic>
#include <mutex>

// One element of a fake application's tree: attributes a test sets and reads back.
class FakeElement final : public AccessibilityNode
{
public:
    explicit FakeElement(qint32 pid) : pid(pid) {}
    const qint32 pid;
    QMap<QString, AccessibilityValue> attributes;
    QStringList performed;
    double messagingTimeout = 0;
};

// Trust as a test sets it, elements it builds, and every write recorded. Without trust
// every element operation fails, as the platform's does.
class FakeAccessibility final : public Accessibility
{
public:
    std::atomic<bool> trusted{true};
    FakeTrace *trace = nullptr;
    // Runs after an accepted write (the fixture lets "AXFrontmost" bring the application forward).
    std::function<void(qint32 pid, const QString &name, const AccessibilityValue &value)> onSetAttribute;

    bool isProcessTrusted() const override { return trusted; }

    AccessibilityElement applicationElement(qint32 pid) override { return element(pid); }

    void setMessagingTimeout(const AccessibilityElement &element, double seconds) override
    {
        std::lock_guard guard(lock_);
        if (auto *fake = dynamic_cast<FakeElement *>(element.get()))
            fake->messagingTimeout = seconds;
    }

    std::optional<AccessibilityValue> attribute(const AccessibilityElement &element,
                                                const QString &name) override
    {
        std::lock_guard guard(lock_);
        auto *fake = dynamic_cast<FakeElement *>(element.get());
        if (!trusted || !fake || !fake->attributes.contains(name))
            return std::nullopt;
        return fake->attributes.value(name);
    }

    bool setAttribute(const AccessibilityElement &element, const QString &name,
                      const AccessibilityValue &value) override
    {
        auto *fake = dynamic_cast<FakeElement *>(element.get());
        if (!trusted || !fake)
            return false;
        {
            std::lock_guard guard(lock_);
            fake->attributes.insert(name, value);
        }
        if (trace)
            trace->add(QStringLiteral("ax %1 %2").arg(fake->pid).arg(name));
        if (onSetAttribute)
            onSetAttribute(fake->pid, name, value);
        return true;
    }

    bool performAction(const AccessibilityElement &element, const QString &action) override
    {
        auto *fake = dynamic_cast<FakeElement *>(element.get());
        if (!trusted || !fake)
            return false;
        std::lock_guard guard(lock_);
        fake->performed.append(action);
        return true;
    }

    // The application element of a process, made on first use and kept.
    std::shared_ptr<FakeElement> element(qint32 pid)
    {
        std::lock_guard guard(lock_);
        auto &made = applications_[pid];
        if (!made)
            made = std::make_shared<FakeElement>(pid);
        return made;
    }

private:
    std::mutex lock_;
    QMap<qint32, std::shared_ptr<FakeElement>> applications_;
};
