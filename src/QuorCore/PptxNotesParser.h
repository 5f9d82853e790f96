#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Reads the slide count and the speaker notes of a .pptx package in show order. The archive
// is read by the system's unzip, run once for the entry list ("-Z1", archive) and once per
// part ("-p", archive, entry). This module runs no processes: the caller hands in the run
// (the application passes UnzipRunner from the platform layer), so all the reading rules
// here are plain logic over unzip's output.
namespace PptxNotesParser {

struct ParsedDeck
{
    // Slides found; 0 on any failure.
    qint64 totalPages = 0;
    // Keyed by 1-based show position; after a successful read every position has an entry,
    // the empty text for a slide without notes.
    QMap<qint64, QString> notes;

    friend bool operator==(const ParsedDeck &, const ParsedDeck &) = default;
};

// Runs unzip with the arguments: the bytes it wrote to standard output, or absent when it
// could not start, failed, or overran its time or output limit.
using RunUnzip = std::function<std::optional<QByteArray>(const QStringList &arguments)>;

// Never fails: a missing file, a damaged archive or malformed parts give less data, down to
// the empty deck. Blocks until every run has ended; keeps no state, so calls may overlap.
ParsedDeck parseFile(const QString &path, const RunUnzip &runUnzipData);

// "ppt/slides/slide" digits ".xml" to the number, or absent.
std::optional<qint64> extractSlideNumber(const QString &entryName);

// Slide numbers in show order from the presentation part and, when there is one, its
// relationships part; empty when the slide list names no slides.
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
// parse.
QString extractNotesText(const QByteArray &notesPart);

// unzip reads "*", "?" and "[" in an entry name as a pattern, which could pull in other
// entries: such a name is never handed to it.
bool isExtractableEntryName(const QString &entryName);

} // namespace PptxNotesParser
