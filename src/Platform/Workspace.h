#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Whether an application may appear in the Dock (regular), only show windows (accessory),
// or runs in the background only (prohibited).
enum class ActivationPolicy { regular, accessory, prohibited };

// The workspace's record of one running application.
struct RunningApplication
{
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    // Location of the application bundle (its last component is, say, "Keynote.app").
    std::optional<QString> bundlePath;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// Running and frontmost applications and their activations.
class Workspace
{
public:
    using ActivationObserver = std::function<void(const RunningApplication &)>;
    using ObserverToken = quint64;

    virtual ~Workspace() = default;

    // In the workspace's order. Safe from any thread.
    virtual QList<RunningApplication> runningApplications() const = 0;
    // Safe from any thread.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Calls the observer on the main thread with each application that becomes active.
    virtual ObserverToken observeActivations(ActivationObserver observer) = 0;
    // Brings the application to the front with all its windows. Main thread.
    virtual void activate(qint32 processIdentifier) = 0;
};
