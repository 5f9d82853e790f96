#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct zip;

// A ZIP archive opened for reading, in process. Archives come from outside, so what one may
// cost is bounded: opening refuses an archive with more entries than its limit or with a
// name that is not UTF-8, and a read gives up on an entry that inflates past its limit,
// whatever the archive declares, or past what is left of the archive's budget, which all
// reads together draw on (an archive may name one large entry a thousand times). One thread
// at a time; separate archives are independent.
class ZipArchive final
{
public:
    struct Limits
    {
        qint64 entries = 0;
        qint64 entryBytes = 0;
        qint64 totalBytes = 0;
    };

    // Absent when the file is not a regular readable file or not a ZIP archive, or when the
    // limits refuse it.
    static std::optional<ZipArchive> openFile(const QString &path, Limits limits);
    // The same from the archive's bytes; the archive keeps a reference to them.
    static std::optional<ZipArchive> openData(const QByteArray &data, Limits limits);

    // Entry names in archive order; a name given twice counts once, for its first entry.
    const QStringList &names() const { return names_; }
    bool contains(const QString &name) const { return index_.contains(name); }

    // The entry's inflated bytes. Absent when there is no such entry or it cannot be read:
    // damaged, encrypted, compressed by an unknown method, or larger than the limit or than
    // what is left of the budget.
    std::optional<QByteArray> read(const QString &name);

    enum class Streamed { whole, stopped, failed };
    // The same, piece by piece as the entry inflates, for a reader that may stop early: `take`
    // is told which piece is the last, and returns false to stop; nothing more is inflated
    // then. `failed` (for any of the reasons above) may come after some pieces were taken:
    // what they gave is not the entry's.
    Streamed stream(const QString &name, const std::function<bool(QByteArrayView piece, bool last)> &take);

private:
    struct Closer
    {
        void operator()(zip *archive) const;
    };

    ZipArchive(std::unique_ptr<zip, Closer> archive, QByteArray data, Limits limits);
    static std::optional<ZipArchive> open(std::unique_ptr<zip, Closer> archive, QByteArray data, Limits limits);

    std::unique_ptr<zip, Closer> archive_;
    // Backs an archive opened from memory.
    QByteArray data_;
    Limits limits_;
    QStringList names_;
    QHash<QString, quint64> index_;
    // Inflated by all reads so far, refused ones included.
    qint64 bytesInflated_ = 0;
    // Two pieces: one taken while the next is read, which tells whether it was the last.
    QByteArray pieces_;
};
