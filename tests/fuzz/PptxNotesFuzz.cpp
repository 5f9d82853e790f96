// The PPTX notes reader on an archive from memory, as it reads the decks WPS and PowerPoint
// have open, and the archive reader beneath it under the reader's own limits. Mutated
// archives mostly fail their checksums: PptxParts builds valid ones to reach the XML.

#include "FuzzSupport.h"
#include "PptxNotesParser.h"
#include "ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const PptxNotesParser::ParsedDeck deck = PptxNotesParser::parseData(bytes);
    // A deck has an entry for each of its pages and for nothing else, its show order within
    // the cap (a slide list may name more slides than the archive holds), its notes within
    // theirs.
    FUZZ_CHECK(0 <= deck.totalPages && deck.totalPages <= PptxNotesParser::maxPages);
    FUZZ_CHECK(deck.notes.size() == deck.totalPages);
    if (deck.totalPages > 0)
        FUZZ_CHECK(deck.notes.firstKey() == 1 && deck.notes.lastKey() == deck.totalPages);
    qint64 notesLength = 0;
    for (const QString &notes : deck.notes) {
        FUZZ_CHECK(notes.size() <= PptxNotesParser::maxSlideNotesLength);
        notesLength += notes.size();
    }
    FUZZ_CHECK(notesLength <= PptxNotesParser::maxDeckNotesLength);
    // Reading keeps no state.
    FUZZ_CHECK(PptxNotesParser::parseData(bytes) == deck);

    const ZipArchive::Limits limits{PptxNotesParser::maxEntries, PptxNotesParser::maxPartBytes,
                                    PptxNotesParser::maxDeckBytes};
    std::optional<ZipArchive> archive = ZipArchive::openData(bytes, limits);
    // What the archive reader refuses gives the empty deck.
    if (!archive) {
        FUZZ_CHECK(deck.totalPages == 0);
        return 0;
    }
    qint64 inflated = 0;
    for (const QString &name : archive->names()) {
        FUZZ_CHECK(archive->contains(name));
        if (const std::optional<QByteArray> entry = archive->read(name)) {
            FUZZ_CHECK(entry->size() <= limits.entryBytes);
            inflated += entry->size();
        }
    }
    FUZZ_CHECK(inflated <= limits.totalBytes);
    return 0;
}
