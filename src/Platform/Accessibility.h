#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

// One element of another application's accessibility tree. Each implementation derives its
// own node; callers only hold, pass and compare the pointers.
class AccessibilityNode
{
public:
    virtual ~AccessibilityNode() = default;
};
using AccessibilityElement = std::shared_ptr<AccessibilityNode>;

// An attribute's value: flag, number, text, point, size, one element or a list of them.
using AccessibilityValue = std::variant<bool, qint64, double, QString, QPointF, QSizeF,
                                        AccessibilityElement, QList<AccessibilityElement>>;

// The trust check and reads, writes and actions on other applications' elements. Without
// trust every element operation fails.
class Accessibility
{
public:
    virtual ~Accessibility() = default;

    // Whether this process may read and drive other applications.
    virtual bool isProcessTrusted() const = 0;
    // The element of the application with this process identifier; null when none can be made.
    virtual AccessibilityElement applicationElement(qint32 processIdentifier) = 0;
    // How long calls to this element wait for its application before they fail.
    virtual void setMessagingTimeout(const AccessibilityElement &element, double seconds) = 0;
    // Absent when the attribute cannot be read.
    virtual std::optional<AccessibilityValue> attribute(const AccessibilityElement &element,
                                                        const QString &name) = 0;
    // False when the write is refused.
    virtual bool setAttribute(const AccessibilityElement &element, const QString &name,
                              const AccessibilityValue &value) = 0;
    virtual bool performAction(const AccessibilityElement &element, const QString &action) = 0;
};
