#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <zip.h>

namespace {

// Names are taken as the archive stores them (libzip would otherwise read a name that is
// not UTF-8 as CP437 and convert it); a byte-order mark at the start belongs to the name.
std::optional<QString> utf8Name(const char *raw)
{
    if (!raw)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString name = decoder.decode(QByteArrayView(raw, qstrlen(raw)));
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

struct FileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

} // namespace

void ZipArchive::Closer::operator()(zip *archive) const
{
    zip_discard(archive);
}

ZipArchive::ZipArchive(std::unique_ptr<zip, Closer> archive, QByteArray data, Limits limits)
    : archive_(std::move(archive)), data_(std::move(data)), limits_(limits)
{
}

std::optional<ZipArchive> ZipArchive::openFile(const QString &path, Limits limits)
{
    // Only a regular file: a pipe or a device could keep the read waiting for ever.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    int error = 0;
    std::unique_ptr<zip, Closer> archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    return open(std::move(archive), QByteArray(), limits);
}

std::optional<ZipArchive> ZipArchive::openData(const QByteArray &data, Limits limits)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    std::unique_ptr<zip, Closer> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    // The archive owns its source once open; until then it is ours.
    if (!archive)
        zip_source_free(source);
    zip_error_fini(&error);
    return open(std::move(archive), data, limits);
}

std::optional<ZipArchive> ZipArchive::open(std::unique_ptr<zip, Closer> archive, QByteArray data, Limits limits)
{
    if (!archive)
        return std::nullopt;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > limits.entries)
        return std::nullopt;
    ZipArchive opened(std::move(archive), std::move(data), limits);
    opened.names_.reserve(count);
    opened.index_.reserve(count);
    for (zip_int64_t entry = 0; entry < count; ++entry) {
        const auto name = utf8Name(zip_get_name(opened.archive_.get(), zip_uint64_t(entry), ZIP_FL_ENC_RAW));
        if (!name)
            return std::nullopt;
        if (opened.index_.contains(*name))
            continue;
        opened.index_.insert(*name, zip_uint64_t(entry));
        opened.names_.append(*name);
    }
    return opened;
}

std::optional<QByteArray> ZipArchive::read(const QString &name)
{
    QByteArray bytes;
    const Streamed end = stream(name, [&](QByteArrayView piece, bool) {
        bytes.append(piece);
        return true;
    });
    return end == Streamed::whole ? std::optional<QByteArray>(std::move(bytes)) : std::nullopt;
}

ZipArchive::Streamed ZipArchive::stream(const QString &name, const std::function<bool(QByteArrayView, bool)> &take)
{
    const auto entry = index_.constFind(name);
    if (entry == index_.constEnd())
        return Streamed::failed;
    // Once the budget is spent nothing more is even opened.
    const qint64 room = std::min(limits_.entryBytes, limits_.totalBytes - bytesInflated_);
    if (room <= 0)
        return Streamed::failed;
    // The declared size refuses an honest bomb before anything is inflated; the count below
    // holds against one whose header understates it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), *entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size > zip_uint64_t(room))
        return Streamed::failed;
    const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), *entry, 0));
    if (!file)
        return Streamed::failed;
    constexpr qsizetype pieceBytes = 64 * 1024;
    if (pieces_.size() < 2 * pieceBytes)
        pieces_.resize(2 * pieceBytes);
    char *pieces[2] = {pieces_.data(), pieces_.data() + pieceBytes};
    qint64 taken = 0;
    const auto read = [&](char *piece) -> zip_int64_t {
        const zip_int64_t count = zip_fread(file.get(), piece, pieceBytes);
        if (count < 0)
            return -1;
        bytesInflated_ += count;
        taken += count;
        return taken > room ? -1 : count;
    };
    zip_int64_t count = read(pieces[0]);
    for (int current = 0; count > 0; current ^= 1) {
        const zip_int64_t next = read(pieces[current ^ 1]);
        if (next < 0)
            return Streamed::failed;
        if (!take(QByteArrayView(pieces[current], qsizetype(count)), next == 0))
            return Streamed::stopped;
        count = next;
    }
    return count < 0 ? Streamed::failed : Streamed::whole;
}
