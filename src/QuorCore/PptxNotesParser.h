#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Reads the slide count and the speaker notes of a .pptx package in show order. The archive
// is read in process; decks come from outside, so what one may cost is capped: a part that
// inflates past maxPartBytes, or past what is left of maxDeckBytes for all the parts of one
// read, is not read (less data), and an archive with more than maxEntries entries gives the
// empty deck. A part whose XML would cost the parser more than its size is refused as
// unreadable (PptxPartScanner). The show order ends at maxPages; notes are cut, at a
// character boundary, to maxSlideNotesLength a slide and maxDeckNotesLength for the deck.
namespace PptxNotesParser {

inline constexpr qint64 maxPartBytes = qint64(64) * 1024 * 1024;
// Room for the largest part and the rest of a deck; ordinary decks read a few megabytes.
inline constexpr qint64 maxDeckBytes = 2 * maxPartBytes;
// As many as a ZIP archive holds without its 64-bit extension; no deck comes near it.
inline constexpr qint64 maxEntries = 65535;
// No more pages than a deck can hold slides.
inline constexpr qint64 maxPages = maxEntries;
// In UTF-16 units: a slide's notes, and all of a deck's; the notes of a long talk come to a
// few hundred thousand.
inline constexpr qsizetype maxSlideNotesLength = qsizetype(1) << 20;
inline constexpr qsizetype maxDeckNotesLength = qsizetype(8) << 20;

struct ParsedDeck
{
    // Slides found; 0 on any failure.
    qint64 totalPages = 0;
    // Keyed by 1-based show position; after a successful read every position has an entry,
    // the empty text for a slide without notes.
    QMap<qint64, QString> notes;

    friend bool operator==(const ParsedDeck &, const ParsedDeck &) = default;
};

// Never fails: a missing file, a damaged archive or malformed parts give less data, down to
// the empty deck. Keeps no state, so calls may overlap on any threads.
ParsedDeck parseFile(const QString &path);
// The same from the archive's bytes.
ParsedDeck parseData(const QByteArray &archive);

// "ppt/slides/slide" digits ".xml" to the number, or absent.
std::optional<qint64> extractSlideNumber(const QString &entryName);

// Slide numbers in show order from the presentation part and, when there is one, its
// relationships part; empty when the slide list names no slides. Only the presentation's
// own slide list counts (not the lists of its sections), up to maxPages.
QList<qint64> extractOrderedSlideNumbers(const QByteArray &presentation,
                                         const std::optional<QByteArray> &relationships);

// What a slide's relationships part says of the slide's notes.
struct NotesReference
{
    // False when the part does not parse; the slide then takes the notes part numbered after it.
    bool readable = false;
    // The notes part's entry name; absent when the part names none, or one outside the package.
    std::optional<QString> entry;

    friend bool operator==(const NotesReference &, const NotesReference &) = default;
};

NotesReference resolveNotesEntry(const QByteArray &slideRelationships);

// The body placeholder's paragraphs, trimmed at their ends, the empty ones left out, joined
// with LF; a soft line break inside a paragraph is an LF too. Empty when the part does not
// parse. Past maxSlideNotesLength the text is cut, and the rest of the part is not read.
QString extractNotesText(const QByteArray &notesPart);

} // namespace PptxNotesParser
