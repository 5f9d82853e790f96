/*
 * Keeps a list of running applications and a frontmost process id, and passes activations on to
 * registered observers. A test launches applications first, then activates them or sets the
 * frontmost one silently; quitting the frontmost one leaves none. One plain mutex guards all the
 * state, so callbacks have to run after it is released.
 */
#pragma once

#include "FakeTrace.h"
#include "Workspace.h"

#include <mutex>

// Running applications, the frontmost one and activations, as a test sets them.
class FakeWorkspace final : public Workspace
{
public:
    QList<RunningApplication> runningApplications() const override
    {
        std::lock_guard guard(lock_);
        return running_;
    }
    std::optional<RunningApplication> frontmostApplication() const override
    {
        std::lock_guard guard(lock_);
        // The id may name an application that is not in the list; the result is then nullopt,
        // although frontmostPid() still returns the id.
        for (const RunningApplication &application : running_)
            if (frontmost_ && application.processIdentifier == *frontmost_)
                return application;
        return std::nullopt;
    }
    ObserverToken observeActivations(ActivationObserver observer) override
    {
        std::lock_guard guard(lock_);
        observers_.push_back(std::move(observer));
        // The token is the count after adding, so the first observer gets 1.
        return observers_.size();
    }

    void launch(const RunningApplication &application)
    {
        std::lock_guard guard(lock_);
        running_.append(application);
    }
    void quit(qint32 pid)
    {
        std::lock_guard guard(lock_);
        running_.removeIf([pid](const RunningApplication &a) { return a.processIdentifier == pid; });
        if (frontmost_ == pid)
            frontmost_.reset();
    }
    // Makes the application frontmost without telling the observers.
    void setFrontmost(std::optional<qint32> pid)
    {
        std::lock_guard guard(lock_);
        frontmost_ = pid;
    }
    // Makes it frontmost and tells the observers, as an activation does.
    void activate(qint32 pid) override
    {
        // Observers are copied and called after the lock is released, because one that calls back
        // into this object would otherwise deadlock on the non-recursive mutex.
        std::vector<ActivationObserver> observers;
        std::optional<RunningApplication> activated;
        {
            std::lock_guard guard(lock_);
            frontmost_ = pid;
            observers = observers_;
            for (const RunningApplication &application : running_)
                if (application.processIdentifier == pid)
                    activated = application;
        }
        // An id that is not running still becomes frontmost, but no observer hears of it.
        if (activated)
            for (const auto &observer : observers)
                observer(*activated);
    }
    size_t observerCount() const
    {
        std::lock_guard guard(lock_);
        return observers_.size();
    }
    std::optional<qint32> frontmostPid() const
    {
        std::lock_guard guard(lock_);
        return frontmost_;
    }

private:
    mutable std::mutex lock_;
    QList<RunningApplication> running_;
    std::optional<qint32> frontmost_;
    std::vector<ActivationObserver> observers_;
};
