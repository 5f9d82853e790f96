#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// One downloadable item of the update manifest.
struct UpdateEntry
{
    QString version;              // dotted, compared by UpdateCenter::compare
    std::optional<qint64> build;  // not used
    QString url;                  // download location
    std::optional<QString> sha256; // of the downloaded file, 64 hexadecimal digits
    std::optional<qint64> size;   // of the downloaded file, in bytes

    bool operator==(const UpdateEntry &) const = default;
};

// The update server's manifest: the application, the glasses package and its date.
struct UpdateManifest
{
    std::optional<UpdateEntry> mac;
    std::optional<UpdateEntry> glasses;
    std::optional<QString> updated; // not shown anywhere

    bool operator==(const UpdateManifest &) const = default;

    // A JSON object whose members are all well formed, or nothing: a member of the wrong
    // type, or a required one missing or null, makes the whole manifest unreadable. Null
    // counts as absent; other members are ignored.
    static std::optional<UpdateManifest> decode(const QByteArray &json);
};
