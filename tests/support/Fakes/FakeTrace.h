#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

// One ordered record, shared by the fakes, of what they were asked to do and on which
// thread, so a test can pin the order of scripts, keys, pauses and main-thread steps.
class FakeTrace final
{
public:
    // Names the thread an entry comes from, e.g. the virtual loop's current scheduler.
    std::function<QString()> threadName;

    void add(const QString &entry)
    {
        const QString thread = threadName ? threadName() : QString();
        std::lock_guard guard(lock_);
        entries_.append(thread.isEmpty() ? entry : QStringLiteral("[%1] %2").arg(thread, entry));
    }
    QStringList entries() const
    {
        std::lock_guard guard(lock_);
        return entries_;
    }
    // Only the entries that begin with one of the prefixes (after the thread name).
    QStringList entries(const QStringList &prefixes) const
    {
        QStringList kept;
        for (const QString &entry : entries()) {
            const qsizetype start = entry.startsWith(u'[') ? entry.indexOf(QLatin1String("] ")) + 2 : 0;
            for (const QString &prefix : prefixes) {
                if (QStringView(entry).mid(start).startsWith(prefix)) {
                    kept.append(entry);
                    break;
                }
            }
        }
        return kept;
    }
    void clear()
    {
        std::lock_guard guard(lock_);
        entries_.clear();
    }

private:
    mutable std::mutex lock_;
    QStringList entries_;
};
