/*
 * Holds a script's result as a tagged value, reads such values from source text, and quotes
 * strings for use in a script. Parsing is recursive descent over one shared cursor, `at_`: the
 * first character picks a reader, which leaves the cursor just past what it took or gives up with
 * nullopt. A failure at any depth travels up to `readWhole`, which then keeps the entire text as
 * an `other` value, so no partly read list comes out. The conversions report no errors: a kind
 * they do not handle gives nullopt, false or 0.
 */
#include "ScriptHost.h"

#include <limits>

ScriptValue ScriptValue::fromBool(bool value)
{
    ScriptValue result;
    result.kind_ = Kind::boolean;
    result.boolean_ = value;
    return result;
}

ScriptValue ScriptValue::fromInteger(qint64 value)
{
    ScriptValue result;
    result.kind_ = Kind::integer;
    result.integer_ = value;
    return result;
}

ScriptValue ScriptValue::fromReal(double value)
{
    ScriptValue result;
    result.kind_ = Kind::real;
    result.real_ = value;
    return result;
}

ScriptValue ScriptValue::fromText(const QString &value)
{
    ScriptValue result;
    result.kind_ = Kind::text;
    result.text_ = value;
    return result;
}

ScriptValue ScriptValue::fromList(const QList<ScriptValue> &items)
{
    ScriptValue result;
    result.kind_ = Kind::list;
    result.items_ = items;
    return result;
}

// The source shares `text_` with real text; only the kind tells them apart, which is why `toText`
// gives nullopt here.
ScriptValue ScriptValue::fromOther(const QString &source)
{
    ScriptValue result;
    result.kind_ = Kind::other;
    result.text_ = source;
    return result;
}

std::optional<QString> ScriptValue::toText() const
{
    switch (kind_) {
    case Kind::text:
        return text_;
    case Kind::boolean:
        return boolean_ ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::integer:
        return QString::number(integer_);
    case Kind::real:
        // Six significant digits by default: 1234567.0 becomes "1.23457e+06".
        return QString::number(real_);
    case Kind::none:
    case Kind::list:
    case Kind::other:
        break;
    }
    return std::nullopt;
}

// Strict on purpose of the cases below: integer 1 is true but 2 is false, and text is not trimmed,
// so "TRUE" is true while " true" and "1" are false.
bool ScriptValue::toBool() const
{
    switch (kind_) {
    case Kind::boolean:
        return boolean_;
    case Kind::integer:
        return integer_ == 1;
    case Kind::text:
        return text_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    default:
        return false;
    }
}

// 0 stands for failure as well as for zero. Text may have spaces around it (" 42 " gives 42), but
// "4.5" gives 0, and so does a real.
qint32 ScriptValue::toInt32() const
{
    if (kind_ == Kind::integer) {
        // Checked before the cast, which would otherwise wrap: 3000000000 gives 0, not a negative
        // number.
        if (integer_ < std::numeric_limits<qint32>::min() || integer_ > std::numeric_limits<qint32>::max())
            return 0;
        return static_cast<qint32>(integer_);
    }
    if (kind_ == Kind::text) {
        bool ok = false;
        const int value = text_.trimmed().toInt(&ok);
        return ok ? value : 0;
    }
    return 0;
}

namespace {

// Reads osascript's recompilable form, one value at a time.
class SourceFormReader final
{
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit SourceFormReader(const QString &text) : text_(text) {}

    ScriptValue readWhole()
    {
        skipSpaces();
        if (at_ == text_.size())
            return ScriptValue();
        // Remembered so that a failed or incomplete read can fall back to the full text: `5
        // apples` reads 5, stops short of the end, and becomes `other`.
        const qsizetype start = at_;
        std::optional<ScriptValue> value = readValue();
        skipSpaces();
        if (!value || at_ != text_.size())
            return ScriptValue::fromOther(text_.mid(start).trimmed());
        return *value;
    }

private:
    std::optional<ScriptValue> readValue()
    {
        skipSpaces();
        if (at_ >= text_.size())
            return std::nullopt;
        const QChar c = text_[at_];
        if (c == u'"')
            return readText();
        if (c == u'{')
            return readList();
        if (c == u'-' || c.isDigit())
            return readNumber();
        return readWord();
    }

    // Entered on the opening quote. An escape other than n, r or t stands for the character
    // itself, which covers \" and \\; text that ends before the closing quote fails.
    std::optional<ScriptValue> readText()
    {
        QString value;
        ++at_;
        while (at_ < text_.size()) {
            const QChar c = text_[at_++];
            if (c == u'"')
                return ScriptValue::fromText(value);
            if (c != u'\\') {
                value += c;
                continue;
            }
            if (at_ == text_.size())
                return std::nullopt;
            const QChar escaped = text_[at_++];
            if (escaped == u'n')
                value += u'\n';
            else if (escaped == u'r')
                value += u'\r';
            else if (escaped == u't')
                value += u'\t';
            else
                value += escaped;
        }
        return std::nullopt;
    }

    std::optional<ScriptValue> readList()
    {
        QList<ScriptValue> items;
        ++at_;
        skipSpaces();
        // The empty list needs its own test, because `readValue` finds no value at a closing
        // brace. For the same reason `{1,}` fails.
        if (at_ < text_.size() && text_[at_] == u'}') {
            ++at_;
            return ScriptValue::fromList(items);
        }
        while (true) {
            std::optional<ScriptValue> item = readValue();
            if (!item)
                return std::nullopt;
            items.append(*item);
            skipSpaces();
            if (at_ >= text_.size())
                return std::nullopt;
            if (text_[at_] == u'}') {
                ++at_;
                return ScriptValue::fromList(items);
            }
            if (text_[at_] != u',')
                return std::nullopt; // a record ({a:1}) or something else: not a list
            ++at_;
        }
    }

    // Gathers characters loosely and leaves the verdict to Qt's conversion: "1.2.3" is taken whole
    // and then rejected, as is a lone minus sign.
    std::optional<ScriptValue> readNumber()
    {
        const qsizetype start = at_;
        if (text_[at_] == u'-')
            ++at_;
        bool isReal = false;
        while (at_ < text_.size()) {
            const QChar c = text_[at_];
            if (c.isDigit()) {
                ++at_;
            } else if (c == u'.' || c == u'E' || c == u'e') {
                isReal = true;
                ++at_;
                // A sign belongs to the number only right after the exponent letter, as in 1.5E+3.
                if (c != u'.' && at_ < text_.size() && (text_[at_] == u'+' || text_[at_] == u'-'))
                    ++at_;
            } else {
                break;
            }
        }
        const QString number = text_.mid(start, at_ - start);
        bool ok = false;
        if (!isReal) {
            const qint64 value = number.toLongLong(&ok);
            if (ok)
                return ScriptValue::fromInteger(value);
        }
        // Also reached by whole numbers too large for 64 bits: 9223372036854775808 comes back as a
        // real, with a double's precision.
        const double value = number.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return ScriptValue::fromReal(value);
    }

    // true, false, or an expression kept whole (up to a separator outside quotes and braces).
    std::optional<ScriptValue> readWord()
    {
        const qsizetype start = at_;
        int depth = 0;
        bool quoted = false;
        while (at_ < text_.size()) {
            const QChar c = text_[at_];
            if (quoted) {
                // Skips the escaped character along with the step at the loop's end, so \" does
                // not close the quotes.
                if (c == u'\\')
                    ++at_;
                else if (c == u'"')
                    quoted = false;
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u':' && depth == 0) {
                return std::nullopt; // a record's label: records are not read
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}' || c == u',') {
                // The separator is left unread, since `readList` needs it to tell whether another
                // item follows. In `{alias "a, b", 2}` the first comma is quoted and the second
                // ends the word.
                if (depth == 0)
                    break;
                if (c == u'}')
                    --depth;
            }
            ++at_;
        }
        const QString word = text_.mid(start, at_ - start).trimmed();
        if (word.isEmpty())
            return std::nullopt;
        if (word == QLatin1String("true"))
            return ScriptValue::fromBool(true);
        if (word == QLatin1String("false"))
            return ScriptValue::fromBool(false);
        return ScriptValue::fromOther(word);
    }

    void skipSpaces()
    {
        while (at_ < text_.size() && text_[at_].isSpace())
            ++at_;
    }

    const QString &text_;
    qsizetype at_ = 0;
};

} // namespace

ScriptValue ScriptValue::fromSourceForm(const QString &source)
{
    return SourceFormReader(source).readWhole();
}

// Makes a quoted AppleScript literal: a"b becomes "a\"b". Backslashes are escaped too, or one at
// the end of the text would swallow the closing quote. Line breaks and tabs go in as they are, and
// `readText` turns the result back into the same text.
QString appleScriptString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            escaped += u'\\';
        escaped += c;
    }
    escaped += u'"';
    return escaped;
}
