#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Cuts a page's notes into frames sized to the Bluetooth write length without splitting a
// character, puts frames back together, and fingerprints a deck's notes.
class ScriptPacketizer final
{
public:
    ScriptPacketizer() = delete;

    // The reassembler ignores longer frames.
    static constexpr qint64 maxFrameBytes = 512;
    // The most a frame header takes: "#S", page and index of five digits, two commas, flag, LF.
    static constexpr qint64 headerBytes = 16;
    // Chunk indexes 0..65535 have at most five digits, so a page sends at most this many.
    static constexpr qint64 maxChunksPerPage = 65536;

    // The write length less the header, kept within 20..180 bytes.
    static qint64 computeMaxChunkBytes(qint64 maxWriteLength);
    // UTF-8 chunks of whole characters within the budget (at least 4 bytes), joining back to
    // the text. A character larger than the budget is a chunk of its own; one too large for
    // any frame (a pile of combining marks) is cut between code points instead.
    static QList<QByteArray> splitUtf8ByGrapheme(const QString &text, qint64 byteBudget);
    // The page's frames in sending order; none for a page outside 1..65535. Notes of more
    // than maxChunksPerPage chunks send their first maxChunksPerPage, the last one flagged.
    static QList<QByteArray> packetize(qint64 page, const QString &notes, qint64 chunkBudget);
    // Notes by page for every page whose frames are complete; bad frames are skipped.
    static QMap<qint64, QString> reassemble(const QList<QByteArray> &frames);
    // 32 lowercase hex digits over the page count and the notes of pages 1..count.
    static QString deckSignature(qint64 pageCount, const QMap<qint64, QString> &notesByPage);
};
