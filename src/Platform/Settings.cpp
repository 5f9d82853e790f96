/*
 * Turns loosely typed stored values into strict typed reads and tells observers about writes. The
 * typed reads all go through value(), so they work over whichever store a subclass supplies.
 * QtSettings keeps its data in one process-wide QSettings behind one mutex, while each Settings
 * object has a separate lock for its observers. A write updates the store, releases the store lock
 * and then runs the observers on the writing thread.
 */
#include "Settings.h"

#include <QSettings>
#include <mutex>
#include <vector>

struct Settings::Observers
{
    std::mutex lock;
    quint64 nextId = 0;
    std::vector<std::pair<quint64, std::shared_ptr<const Observer>>> list;
};

Settings::Settings() : observers_(std::make_shared<Observers>()) {}

// The token is a shared_ptr over null whose deleter still runs when the last copy goes; it removes
// the entry with this id.
std::shared_ptr<void> Settings::observe(Observer observer)
{
    quint64 id = 0;
    {
        std::lock_guard guard(observers_->lock);
        id = observers_->nextId++;
        observers_->list.emplace_back(id, std::make_shared<const Observer>(std::move(observer)));
    }
    // The token may outlive the store: it then has nothing to remove.
    return std::shared_ptr<void>(nullptr, [observers = std::weak_ptr<Observers>(observers_), id](void *) {
        if (const auto alive = observers.lock()) {
            std::lock_guard guard(alive->lock);
            std::erase_if(alive->list, [id](const auto &entry) { return entry.first == id; });
        }
    });
}

// Observers run from a copy with the lock released, so one may subscribe or drop a token without
// deadlock. The copy also keeps an observer alive, so one removed during the loop can still get
// this call.
void Settings::changed(const QString &key) const
{
    std::vector<std::shared_ptr<const Observer>> observers;
    {
        std::lock_guard guard(observers_->lock);
        for (const auto &entry : observers_->list)
            observers.push_back(entry.second);
    }
    for (const auto &observer : observers)
        (*observer)(key);
}

std::optional<qint64> Settings::integer(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    // Numbers and text take the same path: " 42 " gives 42, while "4.5" gives no value.
    const qint64 number = stored->toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<bool> Settings::flag(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::Bool)
        return stored->toBool();
    // " True " and the number 1 both read as true; "yes" or 2 gives no value rather than false.
    const QString textValue = stored->toString().trimmed().toLower();
    if (textValue == QLatin1String("true") || textValue == QLatin1String("1"))
        return true;
    if (textValue == QLatin1String("false") || textValue == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<QString> Settings::text(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->canConvert<QString>() || stored->typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return stored->toString();
}

std::optional<QMap<QString, QString>> Settings::textMap(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || stored->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QMap<QString, QString> map;
    const QVariantMap raw = stored->toMap();
    for (auto it = raw.cbegin(); it != raw.cend(); ++it) {
        // One entry that is not text rejects the whole map, so a caller never gets part of one.
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

void Settings::setTextMap(const QString &key, const QMap<QString, QString> &map)
{
    QVariantMap raw;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        raw.insert(it.key(), it.value());
    setValue(key, raw);
}

QtSettings::QtSettings() = default;

namespace {
// One QSettings object is not safe to share between threads unguarded.
std::mutex storeLock;

// Callers hold storeLock for as long as they use the reference.
QSettings &store()
{
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                              QStringLiteral("Quor"), QStringLiteral("QuorPPT"));
    return settings;
}
} // namespace

std::optional<QVariant> QtSettings::value(const QString &key) const
{
    std::lock_guard guard(storeLock);
    QSettings &settings = store();
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key);
}

void QtSettings::setValue(const QString &key, const QVariant &value)
{
    {
        // The lock must end before changed(): an observer may call value(), which takes this same
        // non-recursive mutex.
        std::lock_guard guard(storeLock);
        store().setValue(key, value);
    }
    changed(key);
}

void QtSettings::remove(const QString &key)
{
    {
        std::lock_guard guard(storeLock);
        store().remove(key);
    }
    changed(key);
}
