#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

// File steps of the WPS add-on's installer and diagnostics. Failures come back as the
// system's description of the error, for the log.
namespace WpsAddinFiles {

// The bytes as UTF-8 text, or absent when they are not (a cut character included).
std::optional<QString> decodeUtf8(const QByteArray &bytes);

std::optional<QByteArray> readBytes(const QString &path);
// Absent when missing, unreadable or not UTF-8.
std::optional<QString> readUtf8(const QString &path);

// Creates the folder with its parents; absent on success, else the error's description.
std::optional<QString> makeFolders(const QString &path);

// Replaces the file in one step (a reader never sees half of it); with `permissions` the new
// file has exactly those from its first byte. Absent on success, else the error's description.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes,
                                       std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The first component of `path` below `root` (the path itself included) that is a symbolic
// link, or absent; components that do not exist are none.
std::optional<QString> symlinkBelow(const QString &root, const QString &path);

// Keeps `bytes` as the newest of `keep` backups: at `path`, the older ones at "path.1",
// "path.2"..., each moved down a place and the oldest dropped. Nothing moves when the newest
// holds these bytes already. Absent on success, else the error's description.
std::optional<QString> keepBackup(const QString &path, const QByteArray &bytes, int keep = 3);

} // namespace WpsAddinFiles
