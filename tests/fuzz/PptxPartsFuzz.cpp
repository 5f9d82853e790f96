// The PPTX notes reader on decks whose parts come from the input, packed into a valid
// archive (stored, with their checksums), so that mutations reach the XML rather than fail a
// checksum, and its deck checked against a reading of the same parts of its own
// (PptxReferenceReading.h). The input is a list of parts, each a name, LF, and its content
// up to a NUL, with its repeats written out (Fuzz::expanded) so that a few bytes reach the
// reader's bounds.

#include "FuzzSupport.h"
#include "PptxNotesParser.h"
#include "PptxReferenceReading.h"

#include <QHash>
#include <zip.h>

namespace {

struct Deck
{
    QByteArray archive;
    // By name, as the archive holds them (the first of a name); absent when a name is not UTF-8.
    std::optional<QHash<QString, QByteArray>> parts;
};

QByteArray archiveBytes(Fuzz::Input &input)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // libzip reads the contents when the archive is closed.
    QList<QByteArray> contents;
    qsizetype budget = qsizetype(24) << 20;
    while (archive && !input.atEnd() && budget > 0) {
        const QByteArray name = input.piece('\n');
        contents.append(Fuzz::expanded(input.piece('\0'), budget));
        budget -= contents.last().size();
        zip_source_t *source = zip_source_buffer(archive, contents.last().constData(), zip_uint64_t(contents.last().size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0)
            zip_source_free(source);
        else
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    QByteArray bytes;
    if (archive && zip_close(archive) != 0)
        zip_discard(archive);
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        bytes.resize(qsizetype(std::max<zip_int64_t>(size, 0)));
        if (zip_source_read(target, bytes.data(), zip_uint64_t(bytes.size())) != size)
            bytes.clear();
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

// What the archive holds, read back as it was written, by its raw names.
std::optional<QHash<QString, QByteArray>> partsOf(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive)
        zip_source_free(source);
    zip_error_fini(&error);
    std::optional<QHash<QString, QByteArray>> parts;
    if (!archive)
        return parts;
    parts.emplace();
    for (zip_int64_t entry = 0; entry < zip_get_num_entries(archive, 0) && parts; ++entry) {
        const std::optional<QString> name = Fuzz::strictUtf8(zip_get_name(archive, zip_uint64_t(entry), ZIP_FL_ENC_RAW));
        zip_stat_t stat;
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(entry), 0);
        if (!name || !file || zip_stat_index(archive, zip_uint64_t(entry), 0, &stat) != 0) {
            parts.reset();
        } else if (!parts->contains(*name)) {
            QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
            if (zip_fread(file, content.data(), stat.size) == zip_int64_t(stat.size))
                parts->insert(*name, content);
            else
                parts.reset();
        }
        if (file)
            zip_fclose(file);
    }
    zip_discard(archive);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    Deck deck;
    deck.archive = archiveBytes(input);
    deck.parts = partsOf(deck.archive);
    const PptxNotesParser::ParsedDeck read = PptxNotesParser::parseData(deck.archive);
    FUZZ_CHECK(0 <= read.totalPages && read.totalPages <= PptxNotesParser::maxPages);
    FUZZ_CHECK(read.notes.size() == read.totalPages);
    qint64 notesLength = 0;
    for (const QString &notes : read.notes) {
        FUZZ_CHECK(notes.size() <= PptxNotesParser::maxSlideNotesLength);
        notesLength += notes.size();
    }
    FUZZ_CHECK(notesLength <= PptxNotesParser::maxDeckNotesLength);
    if (deck.archive.isEmpty())
        return 0;
    // A name that is not UTF-8 makes the archive unreadable.
    if (!deck.parts) {
        FUZZ_CHECK(read == PptxNotesParser::ParsedDeck());
        return 0;
    }
    PptxReference::Reading reference(*deck.parts);
    if (const std::optional<PptxNotesParser::ParsedDeck> expected = reference.deck())
        FUZZ_CHECK(read == *expected);
    return 0;
}
