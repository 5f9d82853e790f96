/*
 * Checks string helpers that count, cut and split text by the characters a reader sees, not by
 * UTF-16 units, along with the rules for trimming, integers, control characters and lines. Many
 * tests run a table of inputs with the expected result next to each. Emoji, combining accents and
 * CR LF pairs recur because each forms one character out of several units.
 */
#include "TextRules.h"

#include "support/Fixtures/SampleCharacters.h"

#include <gtest/gtest.h>

using namespace TextRules;

using namespace SampleCharacters;

TEST(TextRules, TrimsTheUnicodeWhiteSpaceAndNewlineSet)
{
    EXPECT_EQ(trimmed(QStringLiteral(" \t\n\v\f\r\u0085\u2028\u2029\u3000x y\u00A0 ")), QStringLiteral("x y"));
    // Qt compares a null and an empty QString as equal, so this does not tell which of the two
    // comes back.
    EXPECT_EQ(trimmed(QStringLiteral("   ")), QString());
}

TEST(TextRules, DecimalIntegerReadsTheWholeField)
{
    struct Case { QString field; std::optional<qint64> value; };
    // Leading zeros do not mean octal. The smallest 64-bit value has no positive counterpart, so
    // code that reads the digits into a positive number first and negates it later would fail on
    // it.
    const Case cases[] = {
        {QStringLiteral("0"), 0},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("-12"), -12},
        {QStringLiteral("007"), 7},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("-9223372036854775809"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral(" 7"), std::nullopt},
        {QStringLiteral("7 "), std::nullopt},
        {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral("+-1"), std::nullopt},
        {QStringLiteral("\uFF17"), std::nullopt}, // full-width seven is not ASCII
        {QStringLiteral("\u0663"), std::nullopt}, // Arabic-Indic three
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimalInteger(c.field), c.value) << c.field.toStdString();
}

TEST(TextRules, CountsExtendedGraphemeClusters)
{
    EXPECT_EQ(characterCount(QString()), 0);
    EXPECT_EQ(characterCount(family), 1);
    // Makes sure the sample really is a long sequence; for a single code point the count of 1
    // above would prove nothing.
    EXPECT_EQ(family.toUtf8().size(), 25);
    EXPECT_EQ(characterCount(flag), 1);
    EXPECT_EQ(characterCount(thumbSkin), 1);
    EXPECT_EQ(characterCount(QStringLiteral("\r\n")), 1);
    EXPECT_EQ(characterCount(eAcute), 1);
    EXPECT_EQ(characterCount(QStringLiteral("提词器") + family + flag), 5);
}

TEST(TextRules, LeftCharactersNeverCutsACluster)
{
    const QString text = QStringLiteral("a") + family + flag + QStringLiteral("b");
    // The text is four characters: a, family, flag, b. A cut after two units would break the
    // family apart, and a count past the end returns the whole text.
    EXPECT_EQ(leftCharacters(text, 2), QStringLiteral("a") + family);
    EXPECT_EQ(leftCharacters(text, 3), QStringLiteral("a") + family + flag);
    EXPECT_EQ(leftCharacters(text, 10), text);
    EXPECT_EQ(leftCharacters(text, 0), QString());
    EXPECT_EQ(leftCharacters(QStringLiteral("x\r\ny"), 2), QStringLiteral("x\r\n"));
}

TEST(TextRules, PrefixesEndOnACharacterBoundary)
{
    EXPECT_TRUE(hasCharacterPrefix(QStringLiteral("goto:7"), QStringLiteral("goto:")));
    EXPECT_FALSE(hasCharacterPrefix(QStringLiteral("goto:\u03017"), QStringLiteral("goto:")));
    EXPECT_FALSE(hasCharacterPrefix(QStringLiteral("Goto:7"), QStringLiteral("goto:")));
    EXPECT_EQ(afterCharacterPrefix(QStringLiteral("ack:cue:c1"), QStringLiteral("ack:cue:")), QStringLiteral("c1"));
    // The result is an optional: a text equal to the prefix gives an empty remainder, a text
    // without the prefix gives no value.
    EXPECT_EQ(afterCharacterPrefix(QStringLiteral("ack:cue:"), QStringLiteral("ack:cue:")), QString());
    EXPECT_FALSE(afterCharacterPrefix(QStringLiteral("ack:cu"), QStringLiteral("ack:cue:")));
}

TEST(TextRules, SplitsAtWholeCharacterSeparators)
{
    struct Case { QString text; QChar separator; int maxSplits; bool keepEmpty; QStringList pieces; };
    // A maxSplits of -1 sets no limit; with 1 the rest stays whole, as b|c. An empty text gives
    // one empty piece, or none if empty pieces are dropped. A separator that is part of a larger
    // character does not split, so CR LF stays together when splitting at LF.
    const Case cases[] = {
        {QStringLiteral("a|b||c"), u'|', -1, true, {"a", "b", "", "c"}},
        {QStringLiteral("a|b||c"), u'|', -1, false, {"a", "b", "c"}},
        {QStringLiteral("a|b|c"), u'|', 1, true, {"a", "b|c"}},
        {QStringLiteral("|"), u'|', -1, true, {"", ""}},
        {QString(), u'|', -1, true, {""}},
        {QString(), u'|', -1, false, {}},
        {QStringLiteral("3\r\n12"), u'\n', -1, true, {"3\r\n12"}},
        {QStringLiteral("3\n12"), u'\n', -1, true, {"3", "12"}},
        {QStringLiteral("a,\u0301b,c"), u',', -1, true, {"a,\u0301b", "c"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitCharacters(c.text, c.separator, c.maxSplits, c.keepEmpty), c.pieces)
            << c.text.toStdString();
}

TEST(TextRules, TrimsOnlyTheNamedKindOfWhiteSpace)
{
    // Trimming stops at the first character of another kind: the last LF goes, but the tab before
    // it stays.
    EXPECT_EQ(trimmedLineBreaks(QStringLiteral("\n\v\f\r\u0085\u2028\u2029 x \t\n")), QStringLiteral(" x \t"));
    EXPECT_EQ(trimmedSpacesAndTabs(QStringLiteral("\t \u00A0\u3000x\n \u2003")), QStringLiteral("x\n"));
    EXPECT_EQ(trimmedSpacesAndTabs(QStringLiteral("\n x")), QStringLiteral("\n x"));
}

TEST(TextRules, DropsControlCharactersButCrLfAndTab)
{
    // Only the escape character of a colour sequence goes; its printable rest stays. A tab turns
    // into a space, and U+0085 is dropped although the line rules treat it as a break.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "ab"},
        {QStringLiteral("\x1b[31mred\x1b[0m"), "[31mred[0m"},
        {QStringLiteral("\x01\x07\x08\v\f\x1f\x7f\u0080\u0085\u009f"), ""},
        {QStringLiteral("one\ttwo"), "one two"},
        {QStringLiteral("line\r\nnext\n"), "line\r\nnext\n"},
        // Not control characters: they stay.
        {QStringLiteral("\u00a0\u2028\u200d慢"), QStringLiteral("\u00a0\u2028\u200d慢")},
    };
    for (const auto &[text, kept] : cases)
        EXPECT_EQ(withoutControlCharacters(text), kept) << text.toStdString();
}

TEST(TextRules, NonEmptyLinesSplitAtEveryLineBreak)
{
    // Lines keep their outer spaces, as " g " shows, and a run of breaks leaves no empty lines
    // behind.
    const QStringList lines = {"a", "b", "c", "d", "e", "f", " g "};
    EXPECT_EQ(nonEmptyLines(QStringLiteral("\r\na\nb\r\n\r\nc\vd\fe\u0085f\u2028 g \u2029")), lines);
    EXPECT_EQ(nonEmptyLines(QStringLiteral("\n\r\n")), QStringList());
    EXPECT_EQ(nonEmptyLines(QStringLiteral("one")), QStringList{"one"});
}

TEST(TextRules, NumericCharactersOfAnyScript)
{
    // Each numeral is one character but not always one unit: the last two take two units each.
    for (const QString &numeral : {QStringLiteral("7"), QStringLiteral("１"), QStringLiteral("٣"), QStringLiteral("一"),
                                   QStringLiteral("十"), QStringLiteral("零"), QStringLiteral("Ⅷ"), QStringLiteral("½"),
                                   QStringLiteral("\U0001D7D8"), QStringLiteral("7\u20E3")})
        EXPECT_TRUE(isNumericCharacter(numeral)) << numeral.toStdString();
    for (const QString &other : {QStringLiteral("a"), QStringLiteral("镜"), QStringLiteral("-"), QString()})
        EXPECT_FALSE(isNumericCharacter(other)) << other.toStdString();
}
