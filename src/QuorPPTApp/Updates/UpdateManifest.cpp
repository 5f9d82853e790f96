#include "UpdateManifest.h"
#include "Http/JsonObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// A member read from an object: absent when missing or null, an error when of another type.
template <typename T>
struct Member
{
    bool ok = true;
    std::optional<T> value;
};

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

Member<QString> text(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return {};
    if (!value.isString())
        return {false, std::nullopt};
    return {true, value.toString()};
}

// A JSON number that is a whole number within 64 bits (12.0 and 1e3 read as integers).
Member<qint64> integer(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return {};
    // The fallback comes back only when the value is no such integer: two fallbacks tell.
    const qint64 number = value.toInteger(0);
    if (number != value.toInteger(1))
        return {false, std::nullopt};
    return {true, number};
}

Member<UpdateEntry> entry(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return {};
    if (!value.isObject())
        return {false, std::nullopt};
    const QJsonObject fields = value.toObject();
    const auto version = text(fields, QLatin1StringView("version"));
    const auto build = integer(fields, QLatin1StringView("build"));
    const auto url = text(fields, QLatin1StringView("url"));
    const auto sha256 = text(fields, QLatin1StringView("sha256"));
    const auto size = integer(fields, QLatin1StringView("size"));
    if (!version.ok || !build.ok || !url.ok || !sha256.ok || !size.ok || !version.value || !url.value)
        return {false, std::nullopt};
    return {true, UpdateEntry{*version.value, build.value, *url.value, sha256.value, size.value}};
}

} // namespace

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> parsed = jsonObject(json);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    const auto mac = entry(object, QLatin1StringView("mac"));
    const auto glasses = entry(object, QLatin1StringView("glasses"));
    const auto updated = text(object, QLatin1StringView("updated"));
    if (!mac.ok || !glasses.ok || !updated.ok)
        return std::nullopt;
    return UpdateManifest{mac.value, glasses.value, updated.value};
}
