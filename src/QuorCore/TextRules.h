#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

// The text rules every frame and parser shares: white space, decimal integers, and
// lengths, prefixes and separators counted in user-perceived characters (extended
// grapheme clusters).
namespace TextRules {

// Leading and trailing white space and newlines removed (the Unicode set, as QChar::isSpace).
QString trimmed(const QString &text);

// LF, VT, FF, CR, NEL, line separator and paragraph separator; never part of a larger character.
bool isLineBreak(QChar c);

// Only line breaks removed from both ends; spaces stay.
QString trimmedLineBreaks(const QString &text);

// Only Unicode space separators and tabs removed from both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString &text);

// Control characters (C0, DEL and C1) that a line of text has no use for removed: CR and LF
// stay for the caller's own rule, and a tab, which stands between words, becomes a space.
QString withoutControlCharacters(const QString &text);

// The lines between line breaks (a CR LF pair is one), empty lines dropped.
QStringList nonEmptyLines(const QString &text);

// The whole field as an optional sign and ASCII digits fitting 64 bits; anything else is absent.
std::optional<qint64> decimalInteger(QStringView field);

// Positions (in UTF-16 units) where a character begins, plus the text's end.
std::vector<qsizetype> characterBoundaries(const QString &text);
bool isCharacterBoundary(const QString &text, qsizetype position);

qsizetype characterCount(const QString &text);

// The first `count` characters (all of them when there are fewer).
QString leftCharacters(const QString &text, qsizetype count);

// The longest start of `text` that is at most `length` UTF-16 units and ends on a character
// boundary: the text whole when it is no longer.
QString leftWithinLength(const QString &text, qsizetype length);

// True when `text` begins with `prefix` and the prefix ends on a character boundary.
bool hasCharacterPrefix(const QString &text, const QString &prefix);

// The rest after `prefix`, or absent when `text` does not begin with it (see hasCharacterPrefix).
std::optional<QString> afterCharacterPrefix(const QString &text, const QString &prefix);

// Splits at a one-character separator that stands as a whole character: a CR LF pair does
// not match LF, and a separator followed by a combining mark is no separator.
// maxSplits < 0 splits everywhere; keepEmpty false drops empty pieces.
QStringList splitCharacters(const QString &text, QChar separator, int maxSplits = -1,
                            bool keepEmpty = true);

// True when the character's first code point has a Unicode numeric type: digits of any
// script and numerals such as 一, 十 or Ⅷ.
bool isNumericCharacter(QStringView character);

} // namespace TextRules
