/*
 * Checks how speaker notes are cut into small frames for transfer and put together again. Notes
 * are split into UTF-8 chunks that respect whole characters where possible, and packetize() puts a
 * text header with page, chunk index and last flag before each chunk. reassemble() reads such
 * frames in order of arrival and yields the notes per page. Round trips tie both directions
 * together, and a separate signature identifies a deck by its page count and notes.
 */
#include "ScriptPacketizer.h"

#include "support/Fixtures/SampleCharacters.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace SampleCharacters;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// One character: a base letter with `marks` combining accents (2 bytes each) stacked on it.
QString stacked(QChar base, int marks)
{
    return base + QString(marks, QChar(0x0301));
}

QByteArray joined(const QList<QByteArray> &chunks)
{
    QByteArray all;
    for (const QByteArray &chunk : chunks)
        all += chunk;
    return all;
}

} // namespace

TEST(ScriptPacketizer, ChunkBudgetIsTheWriteLengthLessTheHeader)
{
    // The header takes 16 bytes and the result is held between 20 and 180: 37 gives 21, while 36
    // and anything below give 20. The 64-bit minimum is included because subtracting the header
    // before limiting the value would overflow.
    const std::pair<qint64, qint64> cases[] = {
        {0, 20}, {23, 20}, {36, 20}, {37, 21}, {180, 164}, {196, 180}, {197, 180}, {512, 180},
        {-5, 20}, {std::numeric_limits<qint64>::min(), 20}, {std::numeric_limits<qint64>::max(), 180},
    };
    for (const auto &[writeLength, budget] : cases)
        EXPECT_EQ(ScriptPacketizer::computeMaxChunkBytes(writeLength), budget) << writeLength;
}

TEST(ScriptPacketizer, SplitsOnlyBetweenCharacters)
{
    struct Case { QString text; qint64 budget; QList<QByteArray> chunks; };
    const QString fifty = QString(50, u'x');
    // Six of the Chinese characters take 18 bytes and a seventh would make 21, so the first chunk
    // ends below its budget of 20. CR LF counts as one character, so it moves on whole although
    // the CR alone would still fit. Empty text gives one empty chunk, not an empty list. The lower
    // limit of 4 is the longest UTF-8 form of a code point.
    const Case cases[] = {
        {"", 20, {""}},
        {fifty, 20, {QByteArray(20, 'x'), QByteArray(20, 'x'), QByteArray(10, 'x')}},
        {"一二三四五六七八", 20, {utf8("一二三四五六"), utf8("七八")}},
        {family, 20, {utf8(family)}}, // 25 bytes: one character over the budget stands alone
        {"ab" + family + "c", 20, {"ab", utf8(family), "c"}},
        {"xyz" + flag, 10, {"xyz", utf8(flag)}},
        {"ab" + thumbSkin + "c", 8, {"ab", utf8(thumbSkin), "c"}},
        {"abc\r\nd", 4, {"abc", "\r\nd"}},
        {"abc" + eAcute + "f", 4, {"abc", utf8(eAcute) + "f"}},
        {"abcdefghij", 1, {"abcd", "efgh", "ij"}}, // a budget below 4 is 4
        {"abcdefghij", -100, {"abcd", "efgh", "ij"}},
        {"你好", 1, {utf8("你"), utf8("好")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScriptPacketizer::splitUtf8ByGrapheme(c.text, c.budget), c.chunks) << c.text.toStdString();
}

TEST(ScriptPacketizer, CharacterTooLargeForAnyFrameIsCutBetweenCodePoints)
{
    // 2 + 247 * 2 = 496 bytes still fits a frame whole; two more bytes do not.
    const QString largestWhole = stacked(QChar(0x00E9), 247);
    ASSERT_EQ(largestWhole.toUtf8().size(), 496);
    // The budget of 20 gives way to keeping a character whole as long as chunk and largest header
    // fit one frame: 496 + 16 = 512 bytes.
    EXPECT_EQ(ScriptPacketizer::splitUtf8ByGrapheme("a" + largestWhole + "b", 20),
              (QList<QByteArray>{"a", utf8(largestWhole), "b"}));

    // The piles take 498 and 4001 bytes. Once a character has to be cut, its pieces go back to
    // obeying the budget.
    for (const QString &pile : {stacked(QChar(0x00E9), 248), stacked(u'e', 2000)}) {
        const QString text = "ab" + pile + "cd";
        const QList<QByteArray> chunks = ScriptPacketizer::splitUtf8ByGrapheme(text, 20);
        EXPECT_EQ(joined(chunks), text.toUtf8());
        for (const QByteArray &chunk : chunks) {
            EXPECT_LE(chunk.size(), 20);
            // A sequence cut in the middle would decode to replacement characters and encode to
            // other bytes.
            EXPECT_EQ(QString::fromUtf8(chunk).toUtf8(), chunk); // whole code points only
        }
        const QList<QByteArray> frames = ScriptPacketizer::packetize(65535, text, 180);
        for (const QByteArray &frame : frames)
            EXPECT_LE(frame.size(), ScriptPacketizer::headerBytes + 180);
        EXPECT_EQ(ScriptPacketizer::reassemble(frames).value(65535), text);
    }
}

TEST(ScriptPacketizer, UnpairedSurrogateTravelsAsReplacementCharacter)
{
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // The literal is broken before the b because b is a hex digit and would otherwise be read as
    // part of the \xBD escape.
    EXPECT_EQ(ScriptPacketizer::splitUtf8ByGrapheme(broken, 20), QList<QByteArray>{"a\xEF\xBF\xBD" "b"});
}

TEST(ScriptPacketizer, FramesCarryPageIndexAndLastFlag)
{
    struct Case { qint64 page; QString notes; qint64 budget; QList<QByteArray> frames; };
    // Empty notes still produce one frame with the last flag, so the receiver gets an entry for
    // that page. Page numbers outside 1 to 65535 produce no frames.
    const Case cases[] = {
        {3, "Intro", 20, {"#S3,0,1\nIntro"}},
        {12, QString(50, u'x'), 20, {"#S12,0,0\n" + QByteArray(20, 'x'), "#S12,1,0\n" + QByteArray(20, 'x'),
                                     "#S12,2,1\n" + QByteArray(10, 'x')}},
        {7, "", 20, {"#S7,0,1\n"}},
        {1, "第一页\r\n结束", 9, {"#S1,0,0\n" + utf8("第一页"), "#S1,1,1\n" + utf8("\r\n结束")}},
        {65535, "x", 20, {"#S65535,0,1\nx"}},
        {0, "x", 20, {}},
        {-1, "x", 20, {}},
        {65536, "x", 20, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScriptPacketizer::packetize(c.page, c.notes, c.budget), c.frames) << c.page;
}

TEST(ScriptPacketizer, ReassemblesPagesWhoseChunksAreAllThere)
{
    struct Case { const char *what; QList<QByteArray> frames; QMap<qint64, QString> notes; };
    const QByteArray longest = "#S2,0,1\n" + QByteArray(504, 'x');
    // A page is completed when a frame with the last flag arrives and the chunks before it are
    // present. A last frame that comes too early is not looked at again when the gap closes; it
    // has to be sent once more. Completing a page discards its chunks, so a further last frame
    // with index 1 finds no chunk 0 and leaves the earlier result standing. The header ends at the
    // first LF, and later ones belong to the notes.
    const Case cases[] = {
        {"in order", {"#S2,0,0\na", "#S2,1,1\nb"}, {{2, "ab"}}},
        {"last first", {"#S2,1,1\nb", "#S2,0,0\na"}, {}},
        {"last again", {"#S2,1,1\nb", "#S2,0,0\na", "#S2,1,1\nb"}, {{2, "ab"}}},
        {"replaced chunk", {"#S2,0,0\na", "#S2,0,0\nA", "#S2,1,1\nb"}, {{2, "Ab"}}},
        {"replaced result", {"#S2,0,1\nold", "#S2,0,1\nnew"}, {{2, "new"}}},
        {"chunks discarded", {"#S2,0,0\na", "#S2,1,1\nb", "#S2,1,1\nc"}, {{2, "ab"}}},
        {"pages interleaved", {"#S1,0,0\n1a", "#S3,0,1\n", "#S1,1,1\n1b"}, {{1, "1a1b"}, {3, ""}}},
        {"LF in chunk", {"#S2,0,1\nline\nnext"}, {{2, "line\nnext"}}},
        {"empty piece dropped", {"#S2,,0,1\nx"}, {{2, "x"}}},
        {"signed numbers", {"#S+2,+0,+1\nx"}, {{2, "x"}}},
        {"512 bytes", {longest}, {{2, QString(504, u'x')}}},
        {"513 bytes", {longest + 'x'}, {}},
        {"two pieces", {"#S2,0\nx"}, {}},
        {"four pieces", {"#S2,0,1,1\nx"}, {}},
        {"bad last flag", {"#S2,0,2\nx"}, {}},
        {"page 0", {"#S0,0,1\nx"}, {}},
        {"page 65536", {"#S65536,0,1\nx"}, {}},
        {"index 65536", {"#S2,65536,1\nx"}, {}},
        {"negative index", {"#S2,-1,1\nx"}, {}},
        {"spaced header", {"#S2, 0,1\nx"}, {}},
        {"no LF", {"#S2,0,1"}, {}},
        {"lower-case tag", {"#s2,0,1\nx"}, {}},
        {"leading space", {" #S2,0,1\nx"}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScriptPacketizer::reassemble(c.frames), c.notes) << c.what;
}

TEST(ScriptPacketizer, PacketizedDeckReassemblesExactly)
{
    // Page 65535 holds a single character of 1 + 600 * 2 = 1201 bytes, too large for one frame, so
    // the round trip also covers a character cut into pieces.
    const QMap<qint64, QString> notes = {
        {1, "开场：感谢各位。\r\n先讲背景。" + family + flag},
        {2, ""},
        {3, QString(40, u'y') + thumbSkin + eAcute + "\n\n" + QString(30, QChar(0x4E2D))},
        {65535, stacked(u'a', 600)},
    };
    for (qint64 budget : {4, 20, 164, 180}) {
        QList<QByteArray> frames;
        for (auto it = notes.begin(); it != notes.end(); ++it)
            frames += ScriptPacketizer::packetize(it.key(), it.value(), budget);
        // The limit is the frame size, not header plus budget: at a budget of 4 the 25-byte family
        // character still travels whole.
        for (const QByteArray &frame : frames)
            EXPECT_LE(frame.size(), ScriptPacketizer::maxFrameBytes);
        EXPECT_EQ(ScriptPacketizer::reassemble(frames), notes) << budget;
    }
}

TEST(ScriptPacketizer, LeadingByteOrderMarkIsPartOfTheNotes)
{
    // U+FEFF at the start of a page's notes is text; only in a header is it no digit.
    const QString notes = QChar(0xFEFF) + QStringLiteral("开场") + QChar(0xFEFF);
    // QString::fromUtf8 skips a leading byte order mark, so a plain decode would lose the first
    // character. At a budget of 4 the 3-byte mark also fills a chunk by itself.
    for (qint64 budget : {4, 20}) {
        const QList<QByteArray> frames = ScriptPacketizer::packetize(2, notes, budget);
        EXPECT_EQ(ScriptPacketizer::reassemble(frames).value(2, QStringLiteral("(none)")), notes) << budget;
    }
    EXPECT_EQ(ScriptPacketizer::reassemble({"#S2,0,1\n\xEF\xBB\xBF"}), (QMap<qint64, QString>{{2, QChar(0xFEFF)}}));
    EXPECT_EQ(ScriptPacketizer::reassemble({"#S\xEF\xBB\xBF" "2,0,1\nx"}), (QMap<qint64, QString>{}));
}

TEST(ScriptPacketizer, APageKeepsToTheChunksItsHeadersCanNumber)
{
    // 1.3 MB at the smallest budget: the first 65,536 chunks go, the last of them flagged,
    // and every header, the largest page's included, stays within its 16 bytes.
    const QByteArray pattern = "abcdefghijklmnopqrstu";
    // The text has 21 * 65535 = 1,376,235 bytes and would need 68,812 chunks of 20. Since 21 is
    // not a multiple of 20, neighbouring chunks start at different letters, and a swapped or
    // repeated one fails the prefix check below.
    const QString notes = QString::fromLatin1(pattern.repeated(65535));
    const QList<QByteArray> frames = ScriptPacketizer::packetize(65535, notes, 20);
    ASSERT_EQ(frames.size(), ScriptPacketizer::maxChunksPerPage);
    QByteArray sent;
    for (const QByteArray &frame : frames) {
        const qsizetype headerEnd = frame.indexOf('\n') + 1;
        ASSERT_LE(headerEnd, ScriptPacketizer::headerBytes) << frame.left(headerEnd).constData();
        ASSERT_LE(frame.size(), ScriptPacketizer::headerBytes + 20);
        sent += frame.mid(headerEnd);
    }
    EXPECT_TRUE(frames.last().startsWith("#S65535,65535,1\n"));
    EXPECT_EQ(sent.size(), 20 * ScriptPacketizer::maxChunksPerPage);
    // The cut page still completes because its final frame carries the last flag; the text beyond
    // it is dropped.
    EXPECT_EQ(ScriptPacketizer::reassemble(frames).value(65535), QString::fromLatin1(sent));
    EXPECT_TRUE(notes.startsWith(QString::fromLatin1(sent)));

    // Exactly as many chunks as the headers can number: the whole text goes.
    const QString fits = QString(20 * ScriptPacketizer::maxChunksPerPage, u'x');
    EXPECT_EQ(ScriptPacketizer::reassemble(ScriptPacketizer::packetize(1, fits, 20)).value(1), fits);
}

TEST(ScriptPacketizer, DeckSignatureHashesCountAndNotesOfPagesInRange)
{
    const QMap<qint64, QString> notes = {{1, "Hi"}, {2, "你好"}};
    // The literal values fix the exact input of the hash, so a change in how count or notes are
    // fed into it shows here.
    EXPECT_EQ(ScriptPacketizer::deckSignature(2, notes), "d929ebb72ce7bc272f846a4a366fda6c");
    // Pages 0 and 3 lie outside 1 to 2 and leave the signature unchanged.
    EXPECT_EQ(ScriptPacketizer::deckSignature(2, {{0, "x"}, {1, "Hi"}, {2, "你好"}, {3, "y"}}),
              "d929ebb72ce7bc272f846a4a366fda6c");
    EXPECT_EQ(ScriptPacketizer::deckSignature(0, {}), "e5cfe56fd09ca6f2ced51b8cc4611645");
    EXPECT_EQ(ScriptPacketizer::deckSignature(-3, {{1, "abc"}}), "40bccd9817a08cbcfda442912046a5af");
    // The notes are the same on both sides, so the page count alone must change the signature.
    EXPECT_NE(ScriptPacketizer::deckSignature(3, notes), ScriptPacketizer::deckSignature(2, notes));
    EXPECT_NE(ScriptPacketizer::deckSignature(2, {{1, "Hi"}, {2, "你们"}}), ScriptPacketizer::deckSignature(2, notes));
}
