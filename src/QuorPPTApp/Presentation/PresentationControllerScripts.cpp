#include "PresentationController.h"

#include "TextRules.h"

namespace {

bool isPlainAscii(const QString &text)
{
    // A character outside the basic plane is stored as two surrogates, both above 127, so it is
    // refused as well.
    for (const QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

} // namespace

QStringList PresentationController::scriptTargets(OfficeApp app) const
{
    QStringList targets;
    // Order matters, as the first target that answers is used: the found application's bundle id,
    // then its plain ASCII name, then the known ids. If nothing is found, only the known ids
    // remain.
    const auto found = runtime(app);
    if (found && found->bundleId && !found->bundleId->isEmpty())
        targets.append(QStringLiteral("application id ") + appleScriptString(*found->bundleId));
    if (found && !found->bundleName.isEmpty() && isPlainAscii(found->bundleName))
        targets.append(QStringLiteral("application ") + appleScriptString(found->bundleName));
    for (const QString &candidate : bundleIdCandidates(app)) {
        const QString target = QStringLiteral("application id ") + appleScriptString(candidate);
        // The found bundle id may also be a known candidate; listing it twice would repeat a
        // script that has just failed.
        if (!targets.contains(target))
            targets.append(target);
    }
    return targets;
}

std::optional<ScriptValue> PresentationController::runOfficeScript(OfficeApp app, int timeout,
                                                                   const QString &body)
{
    // Every error moves on to the next target, so one call may run the body more than once.
    for (const QString &target : scriptTargets(app)) {
        // The body needs no newline at its end, as one is added before "end tell". AppleScript
        // applies the timeout to each command inside the block, so a long body or several targets
        // can take longer in total.
        const QString source = QStringLiteral("with timeout of ") + QString::number(timeout)
                               + QStringLiteral(" seconds\ntell ") + target + u'\n' + body
                               + QStringLiteral("\nend tell\nend timeout");
        ScriptOutcome outcome = platform.scripts.run(source);
        // A script that returns false or an empty text has answered too, and ends the loop.
        if (outcome.answer)
            return std::move(outcome.answer);
    }
    return std::nullopt;
}

std::optional<ScriptValue> PresentationController::runAppleScript(const QString &source)
{
    // The source runs once as given, without a tell block, timeout or other targets, so the caller
    // must supply these itself.
    return platform.scripts.run(source).answer;
}

PresentationController::Notes PresentationController::notesFromList(const std::optional<ScriptValue> &answer)
{
    if (!answer)
        return std::nullopt;
    // Item i is page i; an item without text is a page without notes.
    QMap<qint64, QString> notes;
    qint64 page = 0;
    for (const ScriptValue &item : answer->items())
        notes.insert(++page, item.toText().value_or(QString()));
    return notes;
}

void PresentationController::noteStateAnswer(OfficeApp app, const std::optional<ScriptValue> &answer)
{
    const auto text = answer ? answer->toText() : std::nullopt;
    // Each application owns the bit at its enum value; a value of 2 gives the mask 4.
    const unsigned bit = 1u << static_cast<unsigned>(app);
    // Only an empty text sets the bit. A failed script or an answer that is not text clears it, so
    // failure is not mistaken for "no document".
    if (text && text->isEmpty())
        noDocumentApps_.fetch_or(bit);
    else
        noDocumentApps_.fetch_and(~bit);
}

bool PresentationController::saidNoDocument(OfficeApp app) const
{
    return (noDocumentApps_.load() & (1u << static_cast<unsigned>(app))) != 0;
}

std::optional<PresentationController::StateReply> PresentationController::readStateReply(
    const std::optional<ScriptValue> &answer, qsizetype fieldCount)
{
    // "name|page|count|…", unescaped: exactly so many fields, page and count decimal.
    const auto text = answer ? answer->toText() : std::nullopt;
    if (!text || text->isEmpty())
        return std::nullopt;
    const QStringList fields = TextRules::splitCharacters(*text, u'|');
    // Checked before fields are picked by index; fieldCount must be at least 3 for the two reads
    // below. "Talk|3|12|true|false|false" with a count of 6 gives page 3 of 12.
    if (fields.size() != fieldCount)
        return std::nullopt;
    const auto page = TextRules::decimalInteger(fields[1]);
    const auto total = TextRules::decimalInteger(fields[2]);
    if (!page || !total)
        return std::nullopt;
    return StateReply{fields, *page, *total};
}
