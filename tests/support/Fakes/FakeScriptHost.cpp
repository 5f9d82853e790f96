/*
 * Answers AppleScript source without running it, by matching the text against known scripts and
 * changing in-memory models of the presentation applications. run() splits a script with parse(),
 * records it, lets the intercept replace the outcome, and otherwise calls answer(), which picks a
 * handler by the script's target. Scripts wrapped in a tell block go to the Keynote or PowerPoint
 * handler; plain ones go to answerSystemEvents(), whose key presses reach the same models through
 * pressKey(). The recursive lock_ covers recording and answering but is released while the
 * intercept runs. Text that the chosen handler does not match yields a syntax error outcome.
 */
#include "FakeScriptHost.h"

#include <QRegularExpression>

namespace FakeOfficeScripts {


// A const at namespace scope has internal linkage by default; the extern declarations in the
// included header make these texts visible to other sources. Bodies are compared exactly, so
// indentation and line breaks count. This one returns four fields joined by a bar, such as
// Talk|1|12|false, or empty text without a document.
const QString keynoteState = QStringLiteral(
    "    if not (exists front document) then return \"\"\n"
    "    set docName to name of front document as text\n"
    "    set totalSlides to count of slides of front document\n"
    "    set curSlide to slide number of current slide of front document\n"
    "    if playing then\n"
    "        set isPlayingText to \"true\"\n"
    "    else\n"
    "        set isPlayingText to \"false\"\n"
    "    end if\n"
    "    return docName & \"|\" & curSlide & \"|\" & totalSlides & \"|\" & isPlayingText");
// Outside a slide show the target is clamped to the last slide, and the slide is set only if it
// differs, so at 12 of 12 nothing changes.
const QString keynoteNext = QStringLiteral(
    "    if playing then\n"
    "        show next\n"
    "    else\n"
    "        set curSlide to slide number of current slide of front document\n"
    "        set totalSlides to count of slides of front document\n"
    "        set targetSlide to curSlide + 1\n"
    "        if targetSlide > totalSlides then set targetSlide to totalSlides\n"
    "        if targetSlide is not curSlide then set current slide of front document to slide (targetSlide) of front document\n"
    "    end if");
const QString keynotePrevious = QStringLiteral(
    "    if playing then\n"
    "        show previous\n"
    "    else\n"
    "        set curSlide to slide number of current slide of front document\n"
    "        set targetSlide to curSlide - 1\n"
    "        if targetSlide < 1 then set targetSlide to 1\n"
    "        if targetSlide is not curSlide then set current slide of front document to slide (targetSlide) of front document\n"
    "    end if");
// The head ends with a newline and four spaces, and controlTail begins with a newline, so one
// command fits between them. keynoteNext and keynotePrevious bring their own four spaces as well,
// which makes eight on their first line.
const QString keynoteControlHead = QStringLiteral("    if not (exists front document) then return false\n    ");
const QString controlTail = QStringLiteral("\n    return true");
const QString keynotePlaying = QStringLiteral(
    "if (count of documents) is 0 then return \"false\"\nreturn (playing of front document) as text");
const QString keynoteNotes = QStringLiteral(
    "    if not (exists front document) then return {}\n"
    "    return presenter notes of every slide of front document");
const QString keynoteStart = QStringLiteral(
    "if (count of documents) is 0 then return false\nif playing then return true\nstart front document\nreturn true");

// Returns six fields: name, slide, slide count, show open, ended, black screen. The show position
// is read only if the show has not ended; an ended show reports slide 0.
const QString powerPointState = QStringLiteral(
    "    if (count of presentations) is 0 then return \"\"\n"
    "    set pres to active presentation\n"
    "    set docName to name of pres as text\n"
    "    set totalSlides to count of slides of pres\n"
    "    if (count of slide show windows) > 0 then\n"
    "        set sview to slideshow view of slide show window 1\n"
    "        set stt to slide state of sview\n"
    "        set isEnded to (stt is slide show state done)\n"
    "        set isBlank to (stt is slide show state black screen)\n"
    "        set curSlide to 0\n"
    "        if not isEnded then set curSlide to current show position of sview\n"
    "        return docName & \"|\" & curSlide & \"|\" & totalSlides & \"|true|\" & isEnded & \"|\" & isBlank\n"
    "    else\n"
    "        set curSlide to slide index of slide of view of active window\n"
    "        return docName & \"|\" & curSlide & \"|\" & totalSlides & \"|false|false|false\"\n"
    "    end if");
const QString powerPointControlHead =
    QStringLiteral("    if (count of slide show windows) is 0 then return false\n    ");
const QString powerPointNext = QStringLiteral("go to next slide slideshow view of slide show window 1");
const QString powerPointPrevious = QStringLiteral("go to previous slide slideshow view of slide show window 1");
const QString powerPointPosition = QStringLiteral(
    "    if (count of slide show windows) is 0 then return 0\n"
    "    return current show position of slideshow view of slide show window 1");
const QString powerPointSlideState = QStringLiteral(
    "    if (count of slide show windows) is 0 then return \"\"\n"
    "    return (slide state of slideshow view of slide show window 1) as text");
const QString powerPointFile = QStringLiteral(
    "if (count of presentations) is 0 then return \"\"\nreturn full name of active presentation as text");
// The try block is inside the loop, so a slide whose notes text cannot be read adds an empty
// string. The list keeps one entry per slide, and its indexes stay in step with the slides.
const QString powerPointNotes = QStringLiteral(
    "    if (count of presentations) is 0 then return {}\n"
    "    set outList to {}\n"
    "    repeat with s in slides of active presentation\n"
    "        try\n"
    "            set nText to content of text range of text frame of shape 2 of notes page of s\n"
    "        on error\n"
    "            set nText to \"\"\n"
    "        end try\n"
    "        set end of outList to nText\n"
    "    end repeat\n"
    "    return outList");
const QString powerPointStart = QStringLiteral(
    "if (count of presentations) is 0 then return false\n"
    "if (count of slide show windows) > 0 then return true\n"
    "run slide show slide show settings of active presentation\n"
    "return true");

} // namespace FakeOfficeScripts

using namespace FakeOfficeScripts;

namespace {

ScriptOutcome syntaxError()
{
    return ScriptOutcome::failure(QStringLiteral("syntax error: Expected end of line. (-2741)"));
}

ScriptOutcome notRunning()
{
    return ScriptOutcome::failure(QStringLiteral("Application isn't running. (-600)"));
}

ScriptOutcome text(const QString &value)
{
    return ScriptOutcome::success(ScriptValue::fromText(value));
}

ScriptOutcome flag(bool value)
{
    return ScriptOutcome::success(ScriptValue::fromBool(value));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The position in the list is the digit: key code 29 gives 0, 18 gives 1 and 25 gives 9.
// Reordering the list would change the digits typed. Other key codes give nullopt.
std::optional<int> digitOf(quint16 keyCode)
{
    static const QList<quint16> codes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    const qsizetype digit = codes.indexOf(keyCode);
    return digit < 0 ? std::nullopt : std::optional<int>(static_cast<int>(digit));
}

} // namespace

FakeScriptHost::Call FakeScriptHost::parse(const QString &source)
{
    // The quoted name may hold escaped quotes or backslashes. The dot has to match newlines
    // because a body spans several lines; the anchors make the last two lines the closing ones, so
    // an "end tell" inside the body stays in the body.
    static const QRegularExpression wrapper(
        QStringLiteral("^with timeout of (\\d+) seconds\\ntell (application (?:id )?\"(?:[^\"\\\\]|\\\\.)*\")\\n"
                       "(.*)\\nend tell\\nend timeout$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = wrapper.match(source);
    // An unwrapped script keeps its whole text as the body. Its empty target is what sends it to
    // answerSystemEvents() later. A wrapped script with a timeout of 5 seconds gets timeout 5 and
    // the application reference as its target.
    if (!match.hasMatch())
        return Call{source, QString(), source, 0};
    return Call{source, match.captured(2), match.captured(3), match.captured(1).toInt()};
}

ScriptOutcome FakeScriptHost::refusal()
{
    return ScriptOutcome::failure(QStringLiteral("Not authorized to send Apple events. (-1743)"));
}

ScriptOutcome FakeScriptHost::timeout()
{
    return ScriptOutcome::failure(QStringLiteral("AppleEvent timed out. (-1712)"));
}

ScriptOutcome FakeScriptHost::run(const QString &source)
{
    const Call call = parse(source);
    {
        // The call is recorded before the intercept runs, so calls() also shows scripts that are
        // refused, time out or are still blocked. The inner scope releases the lock first;
        // otherwise a blocking intercept would stall other threads in calls() or answer().
        std::lock_guard guard(lock_);
        calls_.append(call);
    }
    if (trace) {
        const QString firstLine = call.body.section(u'\n', 0, 0).trimmed();
        // The two-argument form of arg() substitutes in one pass, so a percent sign in the target
        // is not taken for a placeholder.
        trace->add(call.target.isEmpty() ? QStringLiteral("script: ") + firstLine
                                         : QStringLiteral("script %1: %2").arg(call.target, firstLine));
    }
    // An empty optional means the intercept declines, and the models answer. An intercept can call
    // answer() itself to apply the script's effect and still return a failure such as timeout().
    if (intercept) {
        if (auto replaced = intercept(call))
            return *replaced;
    }
    return answer(call);
}

ScriptOutcome FakeScriptHost::answer(const Call &call)
{
    // Held for the whole answer, so a script's checks and its change to a model form one step for
    // other threads that use lock_. An empty target list matches nothing, which is how an
    // application counts as not running.
    std::lock_guard guard(lock_);
    if (call.target.isEmpty())
        return answerSystemEvents(call.source);
    if (keynoteTargets.contains(call.target))
        return answerKeynote(call.body);
    if (powerPointTargets.contains(call.target))
        return answerPowerPoint(call.body);
    return notRunning();
}

ScriptOutcome FakeScriptHost::answerKeynote(const QString &body)
{
    FakeKeynote &app = keynote;
    if (body == keynoteState) {
        if (!app.hasDocument)
            return text(QString());
        return text(QStringLiteral("%1|%2|%3|%4").arg(app.title).arg(app.slide).arg(app.slideCount).arg(boolText(app.playing)));
    }
    if (body == QLatin1String("return playing"))
        return flag(app.playing);
    if (body == keynotePlaying)
        return text(app.hasDocument ? boolText(app.playing) : QStringLiteral("false"));
    if (body == keynoteNotes)
        return ScriptOutcome::success(ScriptValue::fromList(app.hasDocument ? app.notes : QList<ScriptValue>()));
    if (body == keynoteStart) {
        if (!app.hasDocument)
            return flag(false);
        app.playing = true;
        return flag(true);
    }
    if (body.startsWith(keynoteControlHead) && body.endsWith(controlTail)) {
        // Cuts out the command between head and tail, keeping its own indentation, so it can be
        // compared with keynoteNext and keynotePrevious as they stand.
        const QString inner = body.mid(keynoteControlHead.size(), body.size() - keynoteControlHead.size() - controlTail.size());
        static const QRegularExpression go(
            QStringLiteral("^set current slide of front document to slide (-?\\d+) of front document$"));
        const QRegularExpressionMatch jump = go.match(inner);
        // The text is checked before the document, as a compiler would: an unknown command is a
        // syntax error even when no document is open.
        if (!jump.hasMatch() && inner != keynoteNext && inner != keynotePrevious)
            return syntaxError();
        if (!app.hasDocument)
            return flag(false);
        if (jump.hasMatch()) {
            const qint64 slide = jump.captured(1).toLongLong();
            // A jump outside the deck fails and leaves the slide alone, while next and previous
            // clamp. With 12 slides, a jump to 13 is an error, but next on slide 12 stays at 12
            // and returns true.
            if (slide < 1 || slide > app.slideCount)
                return ScriptOutcome::failure(QStringLiteral("Can't get slide %1 of document 1. (-1719)").arg(slide));
            app.slide = slide;
        } else if (inner == keynoteNext) {
            app.slide = std::min(app.slide + 1, app.slideCount);
        } else {
            app.slide = std::max<qint64>(app.slide - 1, 1);
        }
        return flag(true);
    }
    return syntaxError();
}

ScriptOutcome FakeScriptHost::answerPowerPoint(const QString &body)
{
    using State = FakePowerPoint::ShowState;
    FakePowerPoint &app = powerPoint;
    if (body == powerPointState) {
        if (!app.hasPresentation)
            return text(QString());
        if (app.hasShowWindow) {
            // Follows the script text: an ended show reports position 0 although showPosition
            // keeps the last slide. A 20-slide Deck that has ended gives
            // Deck|0|20|true|true|false.
            const bool ended = app.state == State::done;
            return text(QStringLiteral("%1|%2|%3|true|%4|%5")
                            .arg(app.title)
                            .arg(ended ? 0 : app.showPosition)
                            .arg(app.slideCount)
                            .arg(boolText(ended), boolText(app.state == State::blackScreen)));
        }
        return text(QStringLiteral("%1|%2|%3|false|false|false").arg(app.title).arg(app.selectedSlide).arg(app.slideCount));
    }
    if (body == powerPointPosition)
        return ScriptOutcome::success(ScriptValue::fromInteger(app.hasShowWindow ? app.showPosition : 0));
    if (body == powerPointSlideState) {
        if (!app.hasShowWindow)
            return text(QString());
        // Indexed by the numeric value of ShowState, so the names must stay in the order of that
        // enum.
        static const QStringList names{QStringLiteral("running"), QStringLiteral("paused"),
                                       QStringLiteral("black screen"), QStringLiteral("white screen"),
                                       QStringLiteral("done")};
        return text(QStringLiteral("slide show state ") + names[static_cast<int>(app.state)]);
    }
    if (body == powerPointFile)
        return text(app.hasPresentation ? app.fullName : QString());
    if (body == powerPointNotes)
        return ScriptOutcome::success(ScriptValue::fromList(app.hasPresentation ? app.notes : QList<ScriptValue>()));
    if (body == powerPointStart) {
        if (!app.hasPresentation)
            return flag(false);
        // Starting when a show window is already open returns true but keeps its position and
        // state. A new show begins at the selected slide, not at slide 1.
        if (!app.hasShowWindow) {
            app.hasShowWindow = true;
            app.state = State::running;
            app.showPosition = app.selectedSlide;
        }
        return flag(true);
    }
    if (body == powerPointControlHead + powerPointNext + controlTail
        || body == powerPointControlHead + powerPointPrevious + controlTail) {
        if (!app.hasShowWindow)
            return flag(false);
        if (body.contains(powerPointNext)) {
            if (app.state == State::done)
                return flag(true);
            // Next on the last slide ends the show without moving: with 20 slides, position 19
            // goes to 20, then to done at 20. Further calls leave it done and still return true.
            if (app.showPosition == app.slideCount)
                app.state = State::done;
            else
                ++app.showPosition;
        } else if (app.state == State::done) {
            // Going back from the end shows the last slide again, so the state changes but the
            // position does not.
            app.state = State::running;
        } else {
            app.showPosition = std::max<qint64>(app.showPosition - 1, 1);
        }
        return flag(true);
    }
    return syntaxError();
}

ScriptOutcome FakeScriptHost::answerSystemEvents(const QString &source)
{
    // The outer group captures the whole run of key presses before the final key code 36; a
    // repeated group alone would keep only its last repetition. The delays are part of the match,
    // so changing one in a script makes it a syntax error here.
    static const QRegularExpression typing(QStringLiteral(
        "^tell application \"Microsoft PowerPoint\" to activate\\ndelay 0\\.3\\ntell application \"System Events\"\\n"
        "((?:key code \\d+\\ndelay 0\\.05\\n)*)key code 36\\nend tell\\ndelay 0\\.45\\n$"));
    static const QRegularExpression activate(
        QStringLiteral("^tell (application (?:id )?\"(?:[^\"\\\\]|\\\\.)*\") to activate$"));
    // Activation only moves the frontmost process; it changes neither model. A target found in
    // none of the three lists is reported as not running.
    if (const QRegularExpressionMatch match = activate.match(source); match.hasMatch()) {
        const QString target = match.captured(1);
        if (keynoteTargets.contains(target))
            frontmostProcess = FakeKeynote::processName;
        else if (powerPointTargets.contains(target))
            frontmostProcess = FakePowerPoint::processName;
        else if (wpsTargets.contains(target))
            frontmostProcess = wpsProcessName;
        else
            return notRunning();
        return ScriptOutcome::success(ScriptValue());
    }
    static const QRegularExpression key(QStringLiteral(
        "^tell application \"System Events\"\\n    tell process \"((?:[^\"\\\\]|\\\\.)*)\"\\n"
        "        set frontmost to true\\n        key code (\\d+)\\n    end tell\\nend tell$"));
    if (const QRegularExpressionMatch match = typing.match(source); match.hasMatch()) {
        // The script addresses the application by name, so this checks only that some PowerPoint
        // target exists, not which one.
        if (powerPointTargets.isEmpty())
            return ScriptOutcome::failure(QStringLiteral("Can't get application \"Microsoft PowerPoint\". (-1728)"));
        frontmostProcess = FakePowerPoint::processName;
        static const QRegularExpression code(QStringLiteral("key code (\\d+)"));
        // Presses are replayed in order, followed by the closing 36. Key codes 18, 19 and 36
        // therefore type 1 and 2 and then go to slide 12.
        for (const QRegularExpressionMatch &press : code.globalMatch(match.captured(1)))
            pressKey(frontmostProcess, static_cast<quint16>(press.captured(1).toUInt()));
        pressKey(frontmostProcess, 36);
        return ScriptOutcome::success(ScriptValue());
    }
    if (const QRegularExpressionMatch match = key.match(source); match.hasMatch()) {
        QString process = match.captured(1);
        process.replace(QLatin1String("\\\""), QLatin1String("\"")).replace(QLatin1String("\\\\"), QLatin1String("\\"));
        // A process is known only while its application has at least one target, so a key sent to
        // an application that is not running fails and leaves the frontmost process as it was.
        const bool known = (process == FakeKeynote::processName && !keynoteTargets.isEmpty())
                           || (process == FakePowerPoint::processName && !powerPointTargets.isEmpty())
                           || (process == wpsProcessName && !wpsTargets.isEmpty());
        if (!known)
            return ScriptOutcome::failure(QStringLiteral("Can't get process \"%1\". (-1728)").arg(process));
        frontmostProcess = process;
        pressKey(process, static_cast<quint16>(match.captured(2).toUInt()));
        return ScriptOutcome::success(ScriptValue());
    }
    return syntaxError();
}

void FakeScriptHost::pressKey(const QString &process, quint16 keyCode)
{
    // Locks again when reached from answer(), which already holds lock_ on this thread; this is
    // why the mutex has to be recursive. Tests may also call it directly. Keys for other process
    // names are dropped.
    std::lock_guard guard(lock_);
    if (process == FakeKeynote::processName)
        keynoteKey(keyCode);
    else if (process == FakePowerPoint::processName)
        powerPointKey(keyCode);
    else if (process == wpsProcessName)
        wpsKeys.append(keyCode);
}

void FakeScriptHost::keynoteKey(quint16 keyCode)
{
    if (keyCode == 11 && keynote.playing)
        keynote.blackScreen = !keynote.blackScreen;
}

void FakeScriptHost::powerPointKey(quint16 keyCode)
{
    using State = FakePowerPoint::ShowState;
    FakePowerPoint &app = powerPoint;
    // Without a show window, or once the show has ended, keys are ignored and digits are not
    // collected.
    if (!app.hasShowWindow || app.state == State::done)
        return;
    if (const auto digit = digitOf(keyCode)) {
        app.typed += QString::number(*digit);
    } else if (keyCode == 36) {
        // Text that is empty or too large for the type converts to 0, which the range check
        // rejects, so the slide stays. The digits are cleared either way and cannot run into the
        // next number. A valid jump also ends a black screen.
        const qint64 target = app.typed.toLongLong();
        if (target >= 1 && target <= app.slideCount) {
            app.showPosition = target;
            app.state = State::running;
        }
        app.typed.clear();
    } else if (keyCode == 11 && !app.ignoresB) {
        // Only running and black screen swap; a paused or white screen stays as it is.
        if (app.state == State::running)
            app.state = State::blackScreen;
        else if (app.state == State::blackScreen)
            app.state = State::running;
    }
}

QList<FakeScriptHost::Call> FakeScriptHost::calls() const
{
    // Returns a copy made under the lock, so a test can go through it while other threads run
    // scripts. sources() and bodies() build on such a copy and need no lock of their own.
    std::lock_guard guard(lock_);
    return calls_;
}

QStringList FakeScriptHost::sources() const
{
    QStringList list;
    for (const Call &call : calls())
        list.append(call.source);
    return list;
}

QStringList FakeScriptHost::bodies() const
{
    QStringList list;
    for (const Call &call : calls())
        list.append(call.body);
    return list;
}

void FakeScriptHost::clearCalls()
{
    std::lock_guard guard(lock_);
    calls_.clear();
}
