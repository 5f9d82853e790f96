// The answers of the presentation applications' scripts as osascript prints them and the
// script host reads them (ScriptValue::fromSourceForm), through the drivers' readers: the
// state replies of Keynote (four fields) and PowerPoint (six), the notes lists, and the
// coercions to text, flag and number that the other answers take.

#include "FuzzSupport.h"
#include "Presentation/PresentationController.h"
#include "ScriptHost.h"
#include "TextRules.h"

#include <type_traits>

namespace {

// A value written back in the source form reads the same, texts and lists of texts alike.
QString sourceForm(const ScriptValue &value)
{
    if (value.kind() == ScriptValue::Kind::text)
        return appleScriptString(*value.toText());
    QStringList items;
    for (const ScriptValue &item : value.items())
        items.append(sourceForm(item));
    return u'{' + items.join(QStringLiteral(", ")) + u'}';
}

// The notes list's reading, whether or not it tells a missing answer apart: here there was one.
template <typename Read>
QMap<qint64, QString> notesOf(const Read &read)
{
    if constexpr (std::is_same_v<Read, QMap<qint64, QString>>) {
        return read;
    } else {
        FUZZ_CHECK(read.has_value());
        return *read;
    }
}

bool onlyTexts(const ScriptValue &value)
{
    if (value.kind() == ScriptValue::Kind::text)
        return true;
    if (value.kind() != ScriptValue::Kind::list)
        return false;
    return std::all_of(value.items().begin(), value.items().end(), onlyTexts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the script host takes osascript's output.
    QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (output.endsWith(u'\n'))
        output.chop(1);
    const ScriptValue value = ScriptValue::fromSourceForm(output);
    FUZZ_CHECK(ScriptValue::fromSourceForm(output) == value);
    if (onlyTexts(value))
        FUZZ_CHECK(ScriptValue::fromSourceForm(sourceForm(value)) == value);

    const std::optional<QString> text = value.toText();
    using Kind = ScriptValue::Kind;
    FUZZ_CHECK(text.has_value() == (value.kind() == Kind::text || value.kind() == Kind::boolean || value.kind() == Kind::integer
                                    || value.kind() == Kind::real));
    FUZZ_CHECK(value.items().isEmpty() || value.kind() == Kind::list);
    if (value.toBool())
        FUZZ_CHECK(value.kind() == Kind::boolean || value.kind() == Kind::integer || value.kind() == Kind::text);

    // A state reply is its text split at every "|", page and count read as decimals.
    for (const qsizetype fields : {4, 6}) {
        const auto reply = PresentationController::readStateReply(value, fields);
        if (!reply)
            continue;
        FUZZ_CHECK(text && reply->fields.size() == fields && reply->fields.join(u'|') == *text);
        FUZZ_CHECK(TextRules::decimalInteger(reply->fields[1]) == reply->page);
        FUZZ_CHECK(TextRules::decimalInteger(reply->fields[2]) == reply->total);
    }
    // Item i of a notes list is page i.
    const auto read = PresentationController::notesFromList(value);
    const QMap<qint64, QString> notes = notesOf(read);
    FUZZ_CHECK(notes.size() == value.items().size());
    if (!notes.isEmpty())
        FUZZ_CHECK(notes.firstKey() == 1 && notes.lastKey() == notes.size());
    return 0;
}
