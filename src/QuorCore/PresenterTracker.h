#pragma once

#include "Clock.h"

#include <QHash>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

// Remembers every presenter-remote command forwarded to the glasses until they acknowledge
// it, and hands back the overdue ones so that the caller can turn the slide itself.
// Safe from any thread: every operation holds the lock from start to end.
class PresenterTracker final
{
public:
    struct PendingCommand
    {
        QString token;  // 8 lowercase hex digits unless the caller chose it
        QString action; // "next" or "prev"
        TimePoint expiresAt;
        friend bool operator==(const PendingCommand &, const PendingCommand &) = default;
    };

    explicit PresenterTracker(double fallbackTimeout) : fallbackTimeout(fallbackTimeout) {}
    PresenterTracker(const PresenterTracker &) = delete;
    PresenterTracker &operator=(const PresenterTracker &) = delete;

    // Replaces a command already pending under the same token. Without a token, a fresh one.
    PendingCommand registerCommand(const QString &action, TimePoint now,
                                   const std::optional<QString> &token = std::nullopt);
    // True when a command with that token was pending; it is gone now.
    bool acknowledge(const QString &token);
    // The commands due at or before `now`, removed, oldest expiry first.
    QList<PendingCommand> drainExpired(TimePoint now);
    void clearAll();
    qsizetype pendingCount() const;

private:
    mutable std::mutex lock;
    QHash<QString, PendingCommand> pending;
    const double fallbackTimeout; // seconds from registration until overdue
};
