// A page's notes packetized for a write length and reassembled: the text comes back, every
// frame within the write length; and any bytes, cut into frames, reassembled as they are.
//
// Input: write length (2 bytes; with the high bit set, a chunk budget of 0..180 instead), page
// (2 bytes), repeat (1 byte), then the notes. They are repeated 1 to 4 times by the low bits
// of `repeat`; a repeat of 255 repeats them up to maxNotesBytes, so that a short input makes
// notes of more chunks than a page's headers can number.

#include "FuzzSupport.h"
#include "ScriptPacketizer.h"
#include "TextRules.h"

#include <QMap>

namespace {

constexpr qsizetype maxNotesBytes = 384 * 1024;

// Such notes take seconds under the sanitizers: the first input that asks for them gets them
// (a regression input run on its own, or among the seeds), then one in 2048 of the inputs
// that ask, so that they do not starve the rest; the others repeat as the low bits say.
bool mayRepeatToTheLimit()
{
    static quint64 runs = 0;
    static quint64 longRuns = 0;
    if (longRuns * 2048 > runs++)
        return false;
    ++longRuns;
    return true;
}

struct Header
{
    qint64 page = 0;
    qint64 index = 0;
    bool last = false;
    qsizetype size = 0;
};

// The header as packetize writes it: "#S", page, ",", index, ",", flag, LF.
std::optional<Header> header(const QByteArray &frame)
{
    const qsizetype end = frame.indexOf('\n');
    if (!frame.startsWith("#S") || end < 0)
        return std::nullopt;
    const QList<QByteArray> fields = frame.mid(2, end - 2).split(',');
    if (fields.size() != 3 || (fields[2] != "0" && fields[2] != "1"))
        return std::nullopt;
    bool pageOk = false;
    bool indexOk = false;
    Header header{fields[0].toLongLong(&pageOk), fields[1].toLongLong(&indexOk), fields[2] == "1", end + 1};
    if (!pageOk || !indexOk || QByteArray::number(header.page) != fields[0]
        || QByteArray::number(header.index) != fields[1])
        return std::nullopt;
    return header;
}

// `frameLimit`: the write length the frames must keep to, when they can.
void roundTrip(qint64 budget, std::optional<qint64> frameLimit, qint64 page, const QString &notes)
{
    const QList<QByteArray> frames = ScriptPacketizer::packetize(page, notes, budget);
    if (page < 1 || page > 65535) {
        FUZZ_CHECK(frames.isEmpty());
        return;
    }
    FUZZ_CHECK(!frames.isEmpty() && frames.size() <= ScriptPacketizer::maxChunksPerPage);

    QByteArray sent;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QByteArray &frame = frames[i];
        const std::optional<Header> read = header(frame);
        FUZZ_CHECK(read && read->page == page && read->index == i && read->last == (i == frames.size() - 1));
        FUZZ_CHECK(read->size <= ScriptPacketizer::headerBytes);
        FUZZ_CHECK(frame.size() <= ScriptPacketizer::maxFrameBytes);
        const QByteArray chunk = frame.mid(read->size);
        // Over the budget only as one character that cannot be cut; within it, within the
        // write length.
        if (chunk.size() > std::max<qint64>(budget, 4))
            FUZZ_CHECK(TextRules::characterCount(Fuzz::anyText(chunk)) == 1);
        else if (frameLimit)
            FUZZ_CHECK(frame.size() <= *frameLimit);
        sent += chunk;
    }

    // What went is the notes, or, past the chunks a page can number, their beginning.
    const QByteArray whole = notes.toUtf8();
    FUZZ_CHECK(whole.startsWith(sent));
    if (frames.size() < ScriptPacketizer::maxChunksPerPage)
        FUZZ_CHECK(sent == whole);
    const QMap<qint64, QString> back = ScriptPacketizer::reassemble(frames);
    FUZZ_CHECK(back.size() == 1 && back.contains(page));
    FUZZ_CHECK(back.value(page) == Fuzz::anyText(sent));
}

// Frames as any peer might write them: whatever is reassembled names a page the headers allow.
void anyFrames(const QByteArray &bytes)
{
    // 0xFF never occurs in UTF-8, so it cuts the frames without taking a character apart.
    const QMap<qint64, QString> notes = ScriptPacketizer::reassemble(bytes.split('\xFF'));
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        FUZZ_CHECK(1 <= it.key() && it.key() <= 65535);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const quint16 lengthField = input.u16();
    // A budget as given is one the link could choose or smaller: 0..180 bytes.
    const bool givenBudget = lengthField & 0x8000;
    const qint64 length = givenBudget ? (lengthField & 0x7FFF) % 181 : lengthField;
    // A write length makes the link's budget; from the smallest write length that a whole
    // header and the smallest budget fit, every frame keeps to it.
    const qint64 budget = givenBudget ? length : ScriptPacketizer::computeMaxChunkBytes(length);
    std::optional<qint64> frameLimit;
    if (givenBudget)
        frameLimit = ScriptPacketizer::headerBytes + std::max<qint64>(length, 4);
    else if (length >= ScriptPacketizer::headerBytes + 20)
        frameLimit = length;
    const qint64 page = input.u16();
    const quint8 repeat = input.byte();
    const QByteArray piece = input.rest();
    const bool toTheLimit = repeat == 255 && !piece.isEmpty() && mayRepeatToTheLimit();
    const qsizetype times = toTheLimit ? maxNotesBytes / piece.size() + 1 : 1 + repeat % 4;
    roundTrip(budget, frameLimit, page, Fuzz::anyText(piece.repeated(times)));
    anyFrames(piece);
    return 0;
}
