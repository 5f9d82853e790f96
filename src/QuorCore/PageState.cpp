/*
 * Writes the deck state as a frame, reads such a frame back, and decides which commands the state
 * lets through. A paused or ended state shrinks to a single letter if the glasses support it;
 * otherwise the frame has six lines.
 */
#include "PageState.h"

#include "TextRules.h"

QByteArray PageState::encode(bool supportsPause, bool supportsEnd, bool running) const
{
    // Pause is tested first, so a state both paused and ended goes out as "P" if that is
    // supported.
    if (isPaused && supportsPause)
        return QByteArrayLiteral("P");
    if (isEnded && supportsEnd)
        return QByteArrayLiteral("E");
    // Page 5 of 20 at step 1 of 3, running, with nothing hidden or black, gives
    // "5\n20\na1/3\n0\n0\nrun=1".
    return QByteArray::number(page) + '\n' + QByteArray::number(total) + "\na"
        + QByteArray::number(animIndex) + '/' + QByteArray::number(animCount) + '\n'
        + QByteArray::number(blank) + '\n' + QByteArray::number(scriptHidden) + "\nrun="
        + (running ? '1' : '0');
}

std::optional<PageState> PageState::parse(const QString &frame)
{
    // The letter frames carry no page, so the numbers come back as 0.
    if (frame == u"P")
        return PageState(0, 0, 0, 0, 0, 0, true, false);
    if (frame == u"E")
        return PageState(0, 0, 0, 0, 0, 0, false, true);

    QStringList lines = TextRules::splitCharacters(TextRules::trimmedLineBreaks(frame), u'\n');
    for (QString &line : lines)
        line = TextRules::trimmed(line);
    if (lines.size() < 2)
        return std::nullopt;
    const std::optional<qint64> page = TextRules::decimalInteger(lines[0]);
    const std::optional<qint64> total = TextRules::decimalInteger(lines[1]);
    // Page 0 of 0, no open deck, passes; page 5 of 3 does not.
    if (!page || !total || *page < 0 || *page > *total)
        return std::nullopt;

    const auto numberOrZero = [](const QString &field) {
        return TextRules::decimalInteger(field).value_or(0);
    };
    qint64 animIndex = 0;
    qint64 animCount = 0;
    if (lines.size() > 2) {
        if (const auto steps = TextRules::afterCharacterPrefix(lines[2], QStringLiteral("a"))) {
            const QStringList pieces = TextRules::splitCharacters(*steps, u'/', -1, false);
            // Without exactly two pieces both step numbers stay 0; the frame is still accepted.
            if (pieces.size() == 2) {
                animIndex = numberOrZero(pieces[0]);
                animCount = numberOrZero(pieces[1]);
            }
        }
    }
    const qint64 blank = lines.size() > 3 ? numberOrZero(lines[3]) : 0;
    const qint64 scriptHidden = lines.size() > 4 ? numberOrZero(lines[4]) : 0;
    // The "run=" line is not read, as the state has no field for it. A paused state sent as a full
    // frame comes back as not paused.
    return PageState(*page, *total, animIndex, animCount, blank, scriptHidden, false, false);
}

bool PageState::permitsPresentationControl(const QString &command) const
{
    const bool isPresentationCommand = command == u"next" || command == u"prev"
        || command == u"blank" || TextRules::hasCharacterPrefix(command, QStringLiteral("goto:"));
    // Other commands, such as "script:0", pass even during a pause.
    if (!isPresentationCommand)
        return true;
    if (isPaused)
        return false;
    // After the end only the way back into the deck is open.
    if (isEnded)
        return command == u"prev";
    return true;
}
