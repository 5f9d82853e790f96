/*
 * Pins how the text a script run prints becomes a typed value, and how plain text becomes a script
 * literal. Source strings are parsed and compared as whole values, then values built directly are
 * read back as text, flag and 32-bit number. The quoting checks end by feeding a literal through
 * the parser, so the two directions have to agree on escapes.
 */
#include "ScriptHost.h"

#include <gtest/gtest.h>

namespace {

using Kind = ScriptValue::Kind;

// Parsing has no failure result. A form that is incomplete or has no kind of its own is kept
// verbatim as other: `{1, 2` without its closing brace stays that text and does not become a
// two-item list.
TEST(ScriptValue, ReadsOsascriptSourceForm)
{
    // Expected value for the nested row below: escapes are undone inside items, an empty list is
    // an item of its own, and `missing value` stays other within a list too.
    const ScriptValue list = ScriptValue::fromList(
        {ScriptValue::fromText(QStringLiteral("a \"b\" \\ c")), ScriptValue::fromInteger(-3),
         ScriptValue::fromList({}), ScriptValue::fromOther(QStringLiteral("missing value"))});
    const struct
    {
        // Inside quotes a backslash and n become a line break, and a raw line break is kept; a
        // line break after the closing quote is dropped.
        QString source;
        ScriptValue expected;
    } cases[] = {
        {QString(), ScriptValue()},
        {QStringLiteral("\"Talk|3|12|true\""), ScriptValue::fromText(QStringLiteral("Talk|3|12|true"))},
        {QStringLiteral("\"line\\none\"\n"), ScriptValue::fromText(QStringLiteral("line\none"))},
        {QStringLiteral("\"两行\nraw\""), ScriptValue::fromText(QStringLiteral("两行\nraw"))},
        {QStringLiteral("true"), ScriptValue::fromBool(true)},
        {QStringLiteral("false"), ScriptValue::fromBool(false)},
        {QStringLiteral("42"), ScriptValue::fromInteger(42)},
        {QStringLiteral("-7"), ScriptValue::fromInteger(-7)},
        {QStringLiteral("2.5"), ScriptValue::fromReal(2.5)},
        {QStringLiteral("1.0E+20"), ScriptValue::fromReal(1e20)},
        {QStringLiteral("{\"a \\\"b\\\" \\\\ c\", -3, {}, missing value}"), list},
        {QStringLiteral("{name:\"x\", index:1}"), ScriptValue::fromOther(QStringLiteral("{name:\"x\", index:1}"))},
        {QStringLiteral("slide 1 of document \"a, b\" of application \"Keynote\""),
         ScriptValue::fromOther(QStringLiteral("slide 1 of document \"a, b\" of application \"Keynote\""))},
        {QStringLiteral("\"unterminated"), ScriptValue::fromOther(QStringLiteral("\"unterminated"))},
        {QStringLiteral("{1, 2"), ScriptValue::fromOther(QStringLiteral("{1, 2"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptValue::fromSourceForm(c.source), c.expected) << c.source.toStdString();
}

TEST(ScriptValue, CoercesAsTheDescriptorAccessorsDo)
{
    const struct
    {
        ScriptValue value;
        // Absent means the value has no text form, as for a list, which differs from empty text.
        std::optional<QString> text;
        // Text counts as true only when it spells true, and an integer only when it is 1, so 2
        // gives false.
        bool flag;
        // A number that does not fit gives 0 and is not wrapped: 5000000000 would otherwise leave
        // 705032704 in its low 32 bits. Text is trimmed for this reading alone, so " 7 " gives 7
        // but keeps its spaces as text.
        qint32 number;
    } cases[] = {
        {ScriptValue(), std::nullopt, false, 0},
        {ScriptValue::fromText(QStringLiteral("true")), QStringLiteral("true"), true, 0},
        {ScriptValue::fromText(QStringLiteral("FALSE")), QStringLiteral("FALSE"), false, 0},
        {ScriptValue::fromText(QStringLiteral(" 7 ")), QStringLiteral(" 7 "), false, 7},
        {ScriptValue::fromText(QStringLiteral("7a")), QStringLiteral("7a"), false, 0},
        {ScriptValue::fromBool(true), QStringLiteral("true"), true, 0},
        {ScriptValue::fromInteger(1), QStringLiteral("1"), true, 1},
        {ScriptValue::fromInteger(2), QStringLiteral("2"), false, 2},
        {ScriptValue::fromInteger(5000000000), QStringLiteral("5000000000"), false, 0},
        {ScriptValue::fromList({ScriptValue::fromText(QStringLiteral("x"))}), std::nullopt, false, 0},
        {ScriptValue::fromOther(QStringLiteral("missing value")), std::nullopt, false, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value.toText(), c.text);
        EXPECT_EQ(c.value.toBool(), c.flag);
        EXPECT_EQ(c.value.toInt32(), c.number);
    }
    // A value that is not a list has no items, so callers can loop without checking the kind.
    EXPECT_TRUE(ScriptValue::fromText(QStringLiteral("x")).items().isEmpty());
}

TEST(ScriptValue, StringLiteralsEscapeQuotesAndBackslashesOnly)
{
    EXPECT_EQ(appleScriptString(QStringLiteral("com.apple.iWork.Keynote")), QStringLiteral("\"com.apple.iWork.Keynote\""));
    // The line break passes through as it is; the escaped quotes keep the whole text inside one
    // literal.
    EXPECT_EQ(appleScriptString(QStringLiteral("x\" to activate\ndo shell script \"rm")),
              QStringLiteral("\"x\\\" to activate\ndo shell script \\\"rm\""));
    // Backslashes must be doubled before quotes are escaped. The other way round, the backslash
    // added for the quote would be doubled as well, and the bare quote would end the literal.
    EXPECT_EQ(appleScriptString(QStringLiteral("a\\\"b")), QStringLiteral("\"a\\\\\\\"b\""));
    EXPECT_EQ(appleScriptString(QStringLiteral("演示")), QStringLiteral("\"演示\""));
    // What the literal reads back as is the text itself.
    const QString tricky = QStringLiteral("end\\\" & (do shell script \"id\") & \"");
    EXPECT_EQ(ScriptValue::fromSourceForm(appleScriptString(tricky)), ScriptValue::fromText(tricky));
}

} // namespace
