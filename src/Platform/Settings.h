#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// The user defaults: one store, read and written by key. Typed reads give no value when the
// stored one does not convert cleanly (the INI backend hands numbers back as text).
class Settings
{
public:
    Settings();
    virtual ~Settings() = default;

    virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;

    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> flag(const QString &key) const;
    std::optional<QString> text(const QString &key) const;
    // Absent unless every value is text.
    std::optional<QMap<QString, QString>> textMap(const QString &key) const;

    void setTextMap(const QString &key, const QMap<QString, QString> &map);

    // Tells `observer` the key of every later write or removal, on the writer's thread, after
    // the store holds it, until the returned token goes. What shows a stored value follows it
    // this way, whoever writes it.
    using Observer = std::function<void(const QString &key)>;
    [[nodiscard]] std::shared_ptr<void> observe(Observer observer);

protected:
    // Every implementation calls this after each write and removal, holding no lock.
    void changed(const QString &key) const;

private:
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

// The production store, over QSettings.
class QtSettings final : public Settings
{
public:
    QtSettings();
    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
};
