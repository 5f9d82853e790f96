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
    const auto entry = index_.constFind(name);
    if (entry == index_.constEnd())
        return std::nullopt;
    // Once the budget is spent nothing more is even opened.
    const qint64 room = std::min(limits_.entryBytes, limits_.totalBytes - bytesInflated_);
    if (room <= 0)
        return std::nullopt;
    // The declared size refuses an honest bomb before anything is inflated; the count below
    // holds against one whose header understates it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    qint64 declared = 0;
    if (zip_stat_index(archive_.get(), *entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        if (stat.size > zip_uint64_t(room))
            return std::nullopt;
        declared = qint64(stat.size);
    }
    const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), *entry, 0));
    if (!file)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(declared);
    char chunk[16 * 1024];
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), chunk, sizeof chunk);
        if (count < 0)
            return std::nullopt;
        bytesInflated_ += count;
        if (count == 0)
            return bytes;
        if (bytes.size() + count > room)
            return std::nullopt;
        bytes.append(chunk, qsizetype(count));
    }
}
