/*
 * Keeps settings in a sorted map behind one mutex, so several threads may read and write them.
 * Each write or removal is announced through changed() once the map is updated.
 */
#pragma once

#include "Settings.h"

#include <QMap>
#include <mutex>

// The user defaults in memory; values are kept exactly as written.
class MemorySettings final : public Settings
{
public:
    std::optional<QVariant> value(const QString &key) const override
    {
        std::lock_guard guard(lock_);
        const auto it = values_.constFind(key);
        if (it == values_.cend())
            return std::nullopt;
        return *it;
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        {
            // The inner block frees the mutex before changed(): it is not recursive, so a listener
            // reading a value on this thread would deadlock.
            std::lock_guard guard(lock_);
            values_.insert(key, value);
        }
        changed(key);
    }
    void remove(const QString &key) override
    {
        {
            // A key that was not there is announced as well.
            std::lock_guard guard(lock_);
            values_.remove(key);
        }
        changed(key);
    }
    QStringList keys() const
    {
        std::lock_guard guard(lock_);
        return values_.keys();
    }

private:
    mutable std::mutex lock_;
    QMap<QString, QVariant> values_;
};
