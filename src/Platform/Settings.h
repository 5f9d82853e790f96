#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

// The user defaults: one store, read and written by key. Typed reads give no value when the
// stored one does not convert cleanly (the INI backend hands numbers back as text).
class Settings
{
public:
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
