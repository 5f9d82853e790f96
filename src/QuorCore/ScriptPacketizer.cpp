/*
 * Turns notes into numbered frames and back, keeping no state between calls. packetize has
 * splitUtf8ByGrapheme slice the encoded text, then puts page, index and a last flag in front of
 * each slice. reassemble files the slices by page and index, and decodes a page once a frame
 * flagged last finds every lower index present. computeMaxChunkBytes yields a chunk budget that
 * takes the header into account. deckSignature stands apart and hashes the notes themselves, not
 * the frames.
 */
#include "ScriptPacketizer.h"

#include "TextRules.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <algorithm>

namespace {

constexpr qint64 maxPage = 65535;
constexpr qint64 maxIndex = 65535;
// A character longer than this cannot travel whole in any frame.
constexpr qint64 largestWholeCharacter = ScriptPacketizer::maxFrameBytes - ScriptPacketizer::headerBytes;

// Writes the UTF-8 of text[begin, end) at `out` and returns the end; an unpaired surrogate
// becomes U+FFFD. At most 3 bytes per UTF-16 unit.
char *encodeUtf8(const QString &text, qsizetype begin, qsizetype end, char *out)
{
    for (qsizetype i = begin; i < end; ++i) {
        char32_t c = text[i].unicode();
        // The bound on i + 1 keeps a pair from reaching past the range. The increment inside
        // consumes the low half, so a pair gives 4 bytes for 2 units, within the 3 per unit that
        // callers reserve.
        if (QChar::isHighSurrogate(c) && i + 1 < end && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = QChar::ReplacementCharacter;
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The bytes as text. A leading U+FEFF is notes, not a byte-order mark: it stays (and in a
// header it is no digit).
QString decodeFrameText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The length of the UTF-8 sequence that begins with `lead`.
qsizetype sequenceLength(char lead)
{
    // char may be signed, and then bytes from 0x80 up would compare as negative. The argument must
    // be a lead byte: 0xE4 gives 3, but a continuation byte would wrongly count as 2.
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

} // namespace

qint64 ScriptPacketizer::computeMaxChunkBytes(qint64 maxWriteLength)
{
    // Compared before subtracting, so that no length overflows.
    if (maxWriteLength < 20 + headerBytes)
        return 20;
    // A write length of 100 leaves 84 bytes for text; 247 would leave 231 and is held to 180.
    return std::min<qint64>(maxWriteLength - headerBytes, 180);
}

QList<QByteArray> ScriptPacketizer::splitUtf8ByGrapheme(const QString &text, qint64 byteBudget)
{
    // 4 bytes is the longest UTF-8 sequence, so a single code point fits any budget used here.
    const qint64 budget = std::max<qint64>(byteBudget, 4);
    // The whole text is encoded once; chunks are slices of it, cut only where a character
    // (or, inside an oversized one, a code point) begins.
    QByteArray bytes(text.size() * 3, Qt::Uninitialized);
    // The array is not resized after this point, so the raw pointers into it stay valid until the
    // slices are copied out.
    char *const base = bytes.data();
    char *written = base;
    const char *chunkStart = base;
    QList<QByteArray> chunks;
    // Closes the current chunk when the next piece would overrun the budget. With a budget of 4,
    // pieces of 1, 3 and 3 bytes give chunks of 4 and 3. The first condition prevents an empty
    // chunk, and so lets an oversized character stand alone.
    const auto cutBefore = [&](const char *piece, qsizetype pieceBytes) {
        if (piece > chunkStart && piece + pieceBytes - chunkStart > budget) {
            chunks.append(QByteArray(chunkStart, piece - chunkStart));
            chunkStart = piece;
        }
    };
    const std::vector<qsizetype> boundaries = TextRules::characterBoundaries(text);
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
        char *const character = written;
        written = encodeUtf8(text, boundaries[i], boundaries[i + 1], written);
        if (written - character <= largestWholeCharacter) {
            cutBefore(character, written - character);
            continue;
        }
        for (const char *codePoint = character; codePoint < written; codePoint += sequenceLength(*codePoint))
            cutBefore(codePoint, sequenceLength(*codePoint));
    }
    // Appended unconditionally, so empty text gives one empty chunk. packetize then still sends a
    // frame, and the page comes back with empty notes instead of being absent.
    chunks.append(QByteArray(chunkStart, written - chunkStart));
    return chunks;
}

QList<QByteArray> ScriptPacketizer::packetize(qint64 page, const QString &notes, qint64 chunkBudget)
{
    if (page < 1 || page > maxPage)
        return {};
    QList<QByteArray> chunks = splitUtf8ByGrapheme(notes, chunkBudget);
    // Past the indexes a 16-byte header can number, the page sends the beginning of its notes.
    if (chunks.size() > maxChunksPerPage)
        chunks.resize(maxChunksPerPage);
    const QByteArray pageField = "#S" + QByteArray::number(page) + ',';
    QList<QByteArray> frames;
    frames.reserve(chunks.size());
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        // Worked out after the truncation above, so the last chunk kept carries the flag. Two
        // chunks of page 3 get the headers "#S3,0,0" and "#S3,1,1", each ended by LF.
        const bool isLast = i == chunks.size() - 1;
        frames.append(pageField + QByteArray::number(i) + (isLast ? ",1\n" : ",0\n") + chunks[i]);
    }
    return frames;
}

QMap<qint64, QString> ScriptPacketizer::reassemble(const QList<QByteArray> &frames)
{
    QMap<qint64, QMap<qint64, QByteArray>> stored; // page -> index -> chunk
    QMap<qint64, QString> notesByPage;
    for (const QByteArray &frame : frames) {
        // Only the first LF ends the header; later ones belong to the notes. After the "#S" test
        // it lies at 2 or beyond, so the slice length below cannot be negative.
        const qsizetype headerEnd = frame.indexOf('\n');
        if (!frame.startsWith("#S") || frame.size() > maxFrameBytes || headerEnd < 0)
            continue;
        const QStringList fields = TextRules::splitCharacters(
            decodeFrameText(QByteArrayView(frame).sliced(2, headerEnd - 2)), u',', -1, false);
        if (fields.size() != 3)
            continue;
        const std::optional<qint64> page = TextRules::decimalInteger(fields[0]);
        const std::optional<qint64> index = TextRules::decimalInteger(fields[1]);
        const std::optional<qint64> last = TextRules::decimalInteger(fields[2]);
        if (!page || *page < 1 || *page > maxPage || !index || *index < 0 || *index > maxIndex
            || !last || (*last != 0 && *last != 1))
            continue;

        QMap<qint64, QByteArray> &chunks = stored[*page];
        // A repeated index replaces the earlier chunk.
        chunks.insert(*index, frame.mid(headerEnd + 1));
        // Completeness is tested only when a flagged frame arrives. The others may come in any
        // order before it, but one that comes later does not complete the page until a flagged
        // frame is received again.
        if (*last != 1)
            continue;
        QByteArray joined;
        bool complete = true;
        for (qint64 i = 0; i <= *index && complete; ++i) {
            const auto chunk = chunks.constFind(i);
            complete = chunk != chunks.constEnd();
            if (complete)
                joined += *chunk;
        }
        if (complete) {
            // Decoding waits for the joined bytes, so a code point divided between two frames
            // still comes out whole.
            notesByPage.insert(*page, decodeFrameText(joined));
            // Dropping the chunks makes a later sending of the same page start afresh; its result
            // then replaces this one.
            stored.remove(*page);
        }
    }
    return notesByPage;
}

QString ScriptPacketizer::deckSignature(qint64 pageCount, const QMap<qint64, QString> &notesByPage)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("total:" + QByteArray::number(pageCount) + '\n');
    // Page 1 is hashed even when the count is 0 or negative.
    for (qint64 page = 1; page <= std::max<qint64>(pageCount, 1); ++page) {
        const QByteArray notes = notesByPage.value(page).toUtf8();
        // The byte length in front keeps notes that contain LF or digits from passing for another
        // page's record. Notes "hi" on page 2 add "2:2:hi" and LF; a page missing from the map
        // hashes like one with empty notes.
        hash.addData(QByteArray::number(page) + ':' + QByteArray::number(notes.size()) + ':');
        hash.addData(notes);
        hash.addData("\n");
    }
    return QString::fromLatin1(hash.result().left(16).toHex());
}
