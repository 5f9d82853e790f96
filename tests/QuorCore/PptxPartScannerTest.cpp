/*
 * Feeds small XML parts built in memory to the scanner and compares its verdict with the one
 * listed for each part. The helpers build parts from the scanner's own bounds, so such an input
 * lies exactly at a limit or one past it whatever the limit is. One table serves two tests: the
 * first hands each part over whole, the second in pieces, and both expect the same answer.
 */
#include "PptxPartScanner.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>

namespace {

using Scanner = PptxPartScanner;

bool refusesWhole(QByteArrayView part)
{
    // A refusal stays with the scanner, so each part needs a new one.
    PptxPartScanner scanner;
    return !scanner.scan(part);
}

// In pieces of `size` bytes, as the archive hands a part over.
bool refusesInPieces(QByteArrayView part, qsizetype size)
{
    PptxPartScanner scanner;
    // The last piece takes what is left: 10 bytes in pieces of 3 go over as 3, 3, 3 and 1. An
    // empty part makes no call at all and counts as accepted.
    for (qsizetype at = 0; at < part.size(); at += size)
        if (!scanner.scan(part.sliced(at, std::min(size, part.size() - at))))
            return true;
    return false;
}

QByteArray element(int attributes, const QByteArray &value = "v")
{
    // The index in each name keeps the attributes distinct: element(2) carries a0 and a1. The
    // value goes in unescaped, so it must not hold a double quote.
    QByteArray tag = "<a";
    for (int i = 0; i < attributes; ++i)
        tag += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return tag + "/>";
}

QByteArray nested(int depth)
{
    // All the opening tags come before the first closing one, so nested(3) is three elements deep
    // at its middle.
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// A tag of exactly `bytes` bytes.
QByteArray tagOf(qint64 bytes)
{
    // The nine bytes taken off are the six before the value and the three after it, so `bytes`
    // must be at least 9.
    return "<a v=\"" + QByteArray(bytes - 9, 'x') + "\"/>";
}

QByteArray utf16(const QByteArray &utf8, bool bigEndian, bool mark)
{
    QByteArray bytes = mark ? (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) : QByteArray();
    for (const QChar c : QString::fromUtf8(utf8)) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // Each byte is added with its length because the high byte of an ASCII character is zero
        // and would end a C string. The letter a becomes 61 00 low byte first and 00 61 high byte
        // first.
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

struct Case
{
    const char *name;
    // Can hold zero bytes; a literal with such bytes needs its length given, or it would be cut at
    // the first one.
    QByteArray part;
    bool refused;
};

const QList<Case> &cases()
{
    static const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    // Some rows use an element past the attribute bound as a probe. Inside a comment it must pass
    // unnoticed; right after the closing mark it must be refused, which shows that the comment
    // ended there, even with an extra dash before the mark.
    static const QList<Case> all{
        {"an ordinary part",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:notes xmlns:p=\"p\"><p:sp><a:t>讲稿</a:t>"
         "</p:sp></p:notes>",
         false},
        {"attributes at the bound", element(Scanner::maxAttributes), false},
        {"attributes past it", element(Scanner::maxAttributes + 1), true},
        {"quoted values hide = and >", element(Scanner::maxAttributes, "=>='&gt;"), false},
        {"single quotes too", "<a b='=\"=>' c=\"'='\"/>" + element(Scanner::maxAttributes), false},
        {"= in text, comments, CDATA and instructions is no attribute",
         "<a>" + QByteArray(5000, '=') + "<!--" + QByteArray(5000, '=') + "--><![CDATA[" + QByteArray(5000, '=') + "]]><?x "
             + QByteArray(5000, '=') + "?></a>",
         false},
        {"markup inside a comment or CDATA opens no element",
         "<r><!-- " + element(Scanner::maxAttributes + 1) + " --><![CDATA[" + nested(Scanner::maxDepth + 1) + "]]></r>", false},
        {"a comment ends at -->", "<r><!-- - -- --->" + element(Scanner::maxAttributes + 1) + "</r>", true},
        {"a CDATA section ends at ]]>", "<r><![CDATA[ ] ]] ]]]>" + element(Scanner::maxAttributes + 1) + "</r>", true},
        {"nesting at the bound", nested(Scanner::maxDepth), false},
        {"nesting past it", nested(Scanner::maxDepth + 1), true},
        {"empty elements and closed ones do not nest",
         "<r>" + QByteArray("<a/><b x=\"/\"></b>").repeated(Scanner::maxDepth * 4) + "</r>", false},
        {"a tag at the bound", tagOf(Scanner::maxTagBytes), false},
        {"a tag past it", tagOf(Scanner::maxTagBytes + 1), true},
        {"an end tag past it", "<a></a" + QByteArray(Scanner::maxTagBytes, ' ') + ">", true},
        {"long text is no tag", "<a>" + QByteArray(4 * Scanner::maxTagBytes, 'x') + "</a>", false},
        {"UTF-16 with a mark", utf16(declaration + element(Scanner::maxAttributes), false, true), false},
        {"UTF-16 past the bound", utf16(declaration + element(Scanner::maxAttributes + 1), false, true), true},
        {"UTF-16, high byte first, without a mark", utf16(declaration + nested(Scanner::maxDepth), true, false), false},
        {"UTF-16, high byte first, past the bound", utf16(declaration + nested(Scanner::maxDepth + 1), true, false), true},
        {"UTF-8 with a mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a/>", false},
        {"another encoding declared", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", true},
        {"another encoding, spaced", "<?xml version=\"1.0\" encoding = 'UTF-7' ?><a/>", true},
        {"an instruction that is not the declaration", "<?xml-stylesheet encoding=\"UTF-7\"?><a/>", false},
        {"an instruction whose \"?\" is its opening one's", "<?>" + element(Scanner::maxAttributes + 1) + "?>", false},
        {"an empty instruction", "<?" "?>" + element(Scanner::maxAttributes + 1), true},
        {"units of four bytes", QByteArray("<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 16), true},
        {"units of four bytes, high byte first", QByteArray("\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 16), true},
        {"EBCDIC", "\x4C\x6F\xA7\x94\x93\x40", true},
        {"a document type declaration", "<!DOCTYPE a><a/>", true},
        {"another declaration", "<a><!ELEMENT a ANY></a>", true},
        {"not quite a comment", "<a><!-x--></a>", true},
        {"not quite CDATA", "<a><![CDATX[x]]></a>", true},
        {"shorter than the encoding's mark", "<a", false},
    };
    return all;
}

} // namespace

TEST(PptxPartScanner, RefusesWhatPassesItsBoundsAndWhatItCannotRead)
{
    for (const Case &c : cases())
        EXPECT_EQ(refusesWhole(c.part), c.refused) << c.name;
}

TEST(PptxPartScanner, GivesTheSameVerdictInAnyPieces)
{
    // Pieces of one byte split every mark, such as the three bytes that end a comment, between
    // calls; 4096 cuts only the longer parts.
    for (const Case &c : cases())
        for (const qsizetype size : {1, 2, 3, 5, 4096})
            EXPECT_EQ(refusesInPieces(c.part, size), c.refused) << c.name << ", pieces of " << size;
}

TEST(PptxPartScanner, LooksAtNothingOnceItRefused)
{
    PptxPartScanner scanner;
    EXPECT_FALSE(scanner.scan(element(Scanner::maxAttributes + 1)));
    EXPECT_TRUE(scanner.refused());
    // Acceptable markup by itself: it is refused here only because the earlier refusal holds.
    EXPECT_FALSE(scanner.scan("<a/>"));
}
