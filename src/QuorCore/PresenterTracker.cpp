/*
 * Commands wait in one hash keyed by token and leave it through acknowledgement, expiry or a
 * clear. No timer runs here: time enters only as the caller's `now`, so an overdue command stays
 * pending until drainExpired is called. Acknowledging and draining both remove the entry under the
 * same lock, so a command is either acknowledged or handed back as overdue, not both.
 */
#include "PresenterTracker.h"

#include <QUuid>
#include <algorithm>

PresenterTracker::PendingCommand PresenterTracker::registerCommand(const QString &action,
                                                                   TimePoint now,
                                                                   const std::optional<QString> &token)
{
    // Id128 is the UUID's 32 lowercase hex digits without dashes.
    PendingCommand command{token ? *token : QUuid::createUuid().toString(QUuid::Id128).left(8),
                           action, now + seconds(fallbackTimeout)};
    const std::lock_guard guard(lock);
    pending.insert(command.token, command);
    return command;
}

bool PresenterTracker::acknowledge(const QString &token)
{
    const std::lock_guard guard(lock);
    return pending.remove(token) > 0;
}

QList<PresenterTracker::PendingCommand> PresenterTracker::drainExpired(TimePoint now)
{
    const std::lock_guard guard(lock);
    QList<PendingCommand> expired;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->expiresAt <= now) {
            expired.append(*it);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    // The hash has no useful order, so the sort supplies it; commands with equal expiry come in no
    // particular order.
    std::sort(expired.begin(), expired.end(),
              [](const PendingCommand &a, const PendingCommand &b) { return a.expiresAt < b.expiresAt; });
    return expired;
}

void PresenterTracker::clearAll()
{
    const std::lock_guard guard(lock);
    pending.clear();
}

qsizetype PresenterTracker::pendingCount() const
{
    const std::lock_guard guard(lock);
    return pending.size();
}
