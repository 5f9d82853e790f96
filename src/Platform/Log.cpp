/*
 * Writes each message to a Qt logging category and to syslog, then hands it to the observer if one
 * is set. Categories are created on first use and kept. The category table and the observer have
 * separate locks, and neither is held while a message is written.
 */
#include "Log.h"

#include <QHash>
#include <QLoggingCategory>
#include <memory>
#include <mutex>
#include <syslog.h>

namespace Log {
namespace {

std::mutex observerLock;
std::function<void(const Record &)> observer;

std::mutex categoryLock;

// The reference stays valid after the lock is released: entries are never removed, and a rehash
// moves only the shared pointers.
const QLoggingCategory &categoryFor(const QString &name)
{
    // QLoggingCategory keeps the name pointer: the names live as long as the process.
    static QHash<QString, std::shared_ptr<std::pair<QByteArray, std::unique_ptr<QLoggingCategory>>>>
        categories;
    std::lock_guard guard(categoryLock);
    auto &entry = categories[name];
    if (!entry) {
        entry = std::make_shared<std::pair<QByteArray, std::unique_ptr<QLoggingCategory>>>();
        entry->first = QByteArray(subsystem) + '.' + name.toUtf8();
        // Debug messages are off in this category unless Qt's logging rules enable them; syslog is
        // sent them either way.
        entry->second = std::make_unique<QLoggingCategory>(entry->first.constData(), QtInfoMsg);
    }
    return *entry->second;
}

void openSyslogOnce()
{
    static std::once_flag once;
    // openlog may keep the pointer to the name, so it has to be a string that outlives the call,
    // such as this literal.
    std::call_once(once, [] { openlog("quor-ppt", LOG_PID, LOG_USER); });
}

} // namespace

void write(const QString &category, Level level, const QString &message, Privacy privacy)
{
    const QString shown = privacy == Privacy::publicText ? message : QStringLiteral("<private>");
    const QLoggingCategory &qtCategory = categoryFor(category);
    switch (level) {
    case Level::debug:
        qCDebug(qtCategory).noquote() << shown;
        break;
    case Level::info:
        qCInfo(qtCategory).noquote() << shown;
        break;
    case Level::error:
        qCCritical(qtCategory).noquote() << shown;
        break;
    }
    openSyslogOnce();
    const int priority = level == Level::error ? LOG_ERR : level == Level::info ? LOG_INFO : LOG_DEBUG;
    const QByteArray line = QStringLiteral("[%1] %2").arg(category, shown).toUtf8();
    syslog(priority, "%s", line.constData());

    std::function<void(const Record &)> watcher;
    {
        // The observer is copied under the lock and called outside it, so it may itself log or
        // call setObserver without a deadlock.
        std::lock_guard guard(observerLock);
        watcher = observer;
    }
    if (watcher)
        watcher(Record{category, level, privacy, message});
}

void setObserver(std::function<void(const Record &)> newObserver)
{
    std::lock_guard guard(observerLock);
    observer = std::move(newObserver);
}

} // namespace Log
