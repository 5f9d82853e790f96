/*
 * Finds where user-perceived characters begin and end, and builds counting, cutting, prefix tests
 * and splitting on that. Those functions go through forEachBoundary, which drives one ICU iterator
 * per thread and hands each boundary to a callback that can stop the walk early. Positions are
 * UTF-16 units throughout, so they can index the QString directly. Trimming, line splitting,
 * control character removal and integer parsing work unit by unit and need no iterator.
 */
#include "TextRules.h"

#include <limits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace TextRules {
namespace {

// ICU's character break iterator: Qt 6.4's own finder splits a flag that follows a ZWJ
// sequence. One iterator per thread, since creating one is costly.
icu::BreakIterator *characterIterator()
{
    // A failed creation is remembered as null for the rest of the thread and not tried again;
    // forEachBoundary then counts every UTF-16 unit as a character.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// Walks the character boundaries after 0; `visit` returns false to stop.
template <typename Visit>
void forEachBoundary(const QString &text, Visit visit)
{
    // An empty text has no boundary after 0, so `visit` is not called at all. The iterator is
    // shared within the thread: `visit` must not start another walk, which would replace the text
    // under this one.
    if (text.isEmpty())
        return;
    icu::BreakIterator *iterator = characterIterator();
    if (!iterator) {
        for (qsizetype position = 1; position <= text.size(); ++position)
            if (!visit(position))
                return;
        return;
    }
    // Aliases the QString's UTF-16 buffer; setText copies nothing.
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar *>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    iterator->setText(alias);
    // After setText the iterator stands at 0, so the first next() gives the end of the first
    // character and the last one gives the text's size.
    for (int32_t position = iterator->next(); position != icu::BreakIterator::DONE;
         position = iterator->next()) {
        if (!visit(static_cast<qsizetype>(position)))
            break;
    }
    // The iterator outlives this call, so it must not keep pointing at the caller's buffer; this
    // runs after an early stop too.
    iterator->setText(icu::UnicodeString());
}

template <typename Strip>
QString trimmedBy(const QString &text, Strip strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    // The bound at `begin` makes a text of nothing but stripped characters come out empty.
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimmed(const QString &text)
{
    return text.trimmed();
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n': case u'\v': case u'\f': case u'\r': case u'\u0085': case u'\u2028': case u'\u2029':
        return true;
    default:
        return false;
    }
}

QString trimmedLineBreaks(const QString &text)
{
    return trimmedBy(text, isLineBreak);
}

QString trimmedSpacesAndTabs(const QString &text)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    return trimmedBy(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

QString withoutControlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        // Tested first because a tab is also a control character and would otherwise be dropped.
        if (c == u'\t')
            kept += u' ';
        else if (c.category() != QChar::Other_Control || c == u'\r' || c == u'\n')
            kept += c;
    }
    return kept;
}

QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // The loop runs one step past the end so that a last line without a break is closed too. In
    // "a", CR, LF, "b" the CR closes "a", the LF finds an empty line and adds nothing, and the end
    // closes "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    return lines;
}

std::optional<qint64> decimalInteger(QStringView field)
{
    bool negative = false;
    qsizetype index = 0;
    if (!field.isEmpty() && (field[0] == u'+' || field[0] == u'-')) {
        negative = field[0] == u'-';
        index = 1;
    }
    // An empty field or a sign alone is not a number.
    if (index == field.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum of 64 bits fits.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; index < field.size(); ++index) {
        const char16_t c = field[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checked before multiplying, as signed overflow is undefined. Division rounds toward
        // zero, which gives the exact limit: after 922337203685477580 a digit 8 still passes and a
        // 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: 9223372036854775808 is absent, while the same
        // digits after a minus are accepted.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::vector<qsizetype> characterBoundaries(const QString &text)
{
    // Neighbouring entries enclose one character; an empty text gives just the 0.
    std::vector<qsizetype> boundaries{0};
    forEachBoundary(text, [&](qsizetype position) {
        boundaries.push_back(position);
        return true;
    });
    return boundaries;
}

bool isCharacterBoundary(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return position == 0 || position == text.size();
    bool found = false;
    forEachBoundary(text, [&](qsizetype boundary) {
        // The walk stops at the first boundary not below `position`. For "e" with a combining
        // accent, position 1 meets boundary 2 and is refused.
        found = boundary == position;
        return boundary < position;
    });
    return found;
}

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    forEachBoundary(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leftCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // Every character is at least one UTF-16 unit: a text this short is whole.
    if (text.size() <= count)
        return text;
    qsizetype end = text.size();
    qsizetype taken = 0;
    forEachBoundary(text, [&](qsizetype position) {
        // The boundary numbered `count` ends the last wanted character; if the text has fewer,
        // `end` stays at its size.
        if (++taken < count)
            return true;
        end = position;
        return false;
    });
    return text.left(end);
}

QString leftWithinLength(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // Stays 0 when even the first character is longer than `length`, and the result is then empty.
    qsizetype end = 0;
    forEachBoundary(text, [&](qsizetype position) {
        if (position > length)
            return false;
        end = position;
        return true;
    });
    return text.left(end);
}

bool hasCharacterPrefix(const QString &text, const QString &prefix)
{
    // The boundary test keeps "e" from matching a text that starts with "e" plus a combining
    // accent.
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

std::optional<QString> afterCharacterPrefix(const QString &text, const QString &prefix)
{
    if (!hasCharacterPrefix(text, prefix))
        return std::nullopt;
    return text.mid(prefix.size());
}

QStringList splitCharacters(const QString &text, QChar separator, int maxSplits, bool keepEmpty)
{
    QStringList pieces;
    const auto add = [&](QString piece) {
        if (keepEmpty || !piece.isEmpty())
            pieces.append(std::move(piece));
    };
    // Spares the boundary walk when there is nothing to split at.
    if (!text.contains(separator)) {
        add(text);
        return pieces;
    }
    const std::vector<qsizetype> boundaries = characterBoundaries(text);
    qsizetype pieceStart = 0;
    int splits = 0;
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
        // The rest stays in one piece: "a,b,c" with maxSplits 1 gives "a" and "b,c". A split whose
        // piece was dropped as empty still counts towards the limit.
        if (maxSplits >= 0 && splits >= maxSplits)
            break;
        const qsizetype start = boundaries[i];
        // The separator must be the whole character, not the start of a cluster.
        if (boundaries[i + 1] == start + 1 && text[start] == separator) {
            add(text.mid(pieceStart, start - pieceStart));
            pieceStart = start + 1;
            ++splits;
        }
    }
    // A separator at the end leaves an empty last piece here, kept or dropped like the others.
    add(text.mid(pieceStart));
    return pieces;
}

bool isNumericCharacter(QStringView character)
{
    if (character.isEmpty())
        return false;
    // A numeral outside the basic plane takes two units, which must be joined before the lookup;
    // later code points of the character are ignored.
    char32_t first = character[0].unicode();
    if (character[0].isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(character[0], character[1]);
    return u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace TextRules
