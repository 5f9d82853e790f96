/*
 * File helpers that return failures as values: the readers give nothing, while makeFolders and
 * writeAtomically give nothing on success and a message otherwise.
 */
#include "WpsAddinFiles.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <filesystem>

namespace WpsAddinFiles {

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a character cut at the end an error instead of a remainder kept for more
    // input. ConvertInitialBom keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure; only error() tells a partial read from a whole
    // one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> readUtf8(const QString &path)
{
    const auto bytes = readBytes(path);
    return bytes ? decodeUtf8(*bytes) : std::nullopt;
}

std::optional<QString> makeFolders(const QString &path)
{
    std::error_code error;
    const std::filesystem::path folder(path.toStdString());
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error))
        return std::nullopt;
    // No error, yet no folder: an error is supplied, since an absent result would mean success.
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return QString::fromStdString(error.message());
}

std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes,
                                       std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Set before the first write, so the content is at no time under other permissions.
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return file.errorString();
    }
    // Without a commit the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace WpsAddinFiles
