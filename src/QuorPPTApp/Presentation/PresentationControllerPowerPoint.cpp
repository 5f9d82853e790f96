#include "PresentationController.h"

#include "TextRules.h"

#include <QFileInfo>

namespace {

// Gives six fields joined by "|": name, current slide, slide count, playing, ended, blank, such as
// "Talk.pptx|3|12|true|false|false". An empty text means no open presentation. In an ended show
// the position is not asked for and the slide is 0. The order must match the indexes in
// queryPowerPoint.
const QString powerPointStateBody = QStringLiteral(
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

// Show positions count from 1, so 0 can stand for "no show"; powerPointJump relies on that.
const QString powerPointPositionBody = QStringLiteral(
    "    if (count of slide show windows) is 0 then return 0\n"
    "    return current show position of slideshow view of slide show window 1");

// The state is returned as words because powerPointBlack looks for phrases in it; an empty text
// means no show window.
const QString powerPointSlideStateBody = QStringLiteral(
    "    if (count of slide show windows) is 0 then return \"\"\n"
    "    return (slide state of slideshow view of slide show window 1) as text");

const QString powerPointFileBody = QStringLiteral(
    "if (count of presentations) is 0 then return \"\"\nreturn full name of active presentation as text");

// A slide whose shape 2 is missing or holds no text still adds an empty item. Notes on slides 1
// and 3 of three give {"a", "", "c"}; skipping the empty one would move the third note to page 2.
const QString powerPointNotesBody = QStringLiteral(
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

// A show that already runs counts as started, so a second call does not run it again.
const QString powerPointStartBody = QStringLiteral(
    "if (count of presentations) is 0 then return false\n"
    "if (count of slide show windows) > 0 then return true\n"
    "run slide show slide show settings of active presentation\n"
    "return true");

} // namespace

std::optional<PresentationController::Snapshot> PresentationController::queryPowerPoint()
{
    if (!runtime(OfficeApp::powerPoint))
        return std::nullopt;
    const auto answer = runOfficeScript(OfficeApp::powerPoint, 2, powerPointStateBody);
    noteStateAnswer(OfficeApp::powerPoint, answer);
    const auto reply = readStateReply(answer, 6);
    if (!reply)
        return std::nullopt;
    const QStringList &fields = reply->fields;
    Snapshot snapshot;
    snapshot.app = OfficeApp::powerPoint;
    snapshot.title = fields[0];
    snapshot.page = reply->page;
    snapshot.total = reply->total;
    snapshot.isPlaying = fields[3] == QLatin1String("true");
    snapshot.isEnded = fields[4] == QLatin1String("true");
    snapshot.isBlank = fields[5] == QLatin1String("true");
    // Two presentations of one name are two decks: the file tells them apart. Empty when
    // PowerPoint does not say.
    snapshot.filePath = powerPointPresentationFile().value_or(QString());
    return snapshot;
}

bool PresentationController::controlPowerPoint(const GlassesAction &action)
{
    // These two actions have their own methods because they type keys and check the result; Next
    // and Prev are single script commands.
    if (const auto *go = action.as<GlassesAction::GotoSlide>())
        return powerPointJump(go->page);
    if (action.is<GlassesAction::Blank>())
        return powerPointBlack();
    QString body;
    if (action.is<GlassesAction::Next>())
        body = QStringLiteral("go to next slide slideshow view of slide show window 1");
    else if (action.is<GlassesAction::Prev>())
        body = QStringLiteral("go to previous slide slideshow view of slide show window 1");
    else
        return false;
    // Outside a show these do nothing and give false.
    const auto answer = runOfficeScript(
        OfficeApp::powerPoint, 2,
        QStringLiteral("    if (count of slide show windows) is 0 then return false\n    ") + body
            + QStringLiteral("\n    return true"));
    return answer && answer->toBool();
}

bool PresentationController::powerPointJump(qint64 page)
{
    // Typed into a running show: the slide number, then Return.
    if (page < 1 || !runtime(OfficeApp::powerPoint))
        return false;
    // The position read first proves that a show is running, so digits are not typed into an
    // editing window, and it lets a jump to the current slide succeed without typing.
    const auto before = runOfficeScript(OfficeApp::powerPoint, 2, powerPointPositionBody);
    if (!before || before->toInt32() <= 0)
        return false;
    if (before->toInt32() == page)
        return true;
    // System Events sends key codes to the frontmost application, so PowerPoint is activated first
    // and given 0.3 seconds to come forward.
    QString typing = QStringLiteral(
        "tell application \"Microsoft PowerPoint\" to activate\ndelay 0.3\ntell application \"System Events\"\n");
    // For page 12 this types 1, then 2, with a pause of 0.05 seconds after each key; key code 36,
    // Return, then confirms the number.
    for (const quint16 code : digitKeyCodes(page))
        typing += QStringLiteral("key code ") + QString::number(code) + QStringLiteral("\ndelay 0.05\n");
    typing += QStringLiteral("key code 36\nend tell\ndelay 0.45\n");
    // The script's own answer is dropped. The position read afterwards decides, once the script's
    // last delay of 0.45 seconds has let the slide change.
    runAppleScript(typing);
    const auto after = runOfficeScript(OfficeApp::powerPoint, 2, powerPointPositionBody);
    return after && after->toInt32() == page;
}

bool PresentationController::powerPointBlack()
{
    // B toggles the black screen of a running show; success is a state that changed.
    if (!runtime(OfficeApp::powerPoint))
        return false;
    // With no show window the script gives an empty text, which ends the method before any key is
    // sent.
    const auto state = runOfficeScript(OfficeApp::powerPoint, 2, powerPointSlideStateBody);
    const auto text = state ? state->toText() : std::nullopt;
    if (!text || text->isEmpty())
        return false;
    // Nothing is sent to a paused or ended show.
    if (!text->contains(QLatin1String("slide show state"))
        || !(text->contains(QLatin1String("running")) || text->contains(QLatin1String("black screen"))))
        return false;
    // Kept for comparison: from "running" a black screen must appear, and from "black screen" it
    // must go.
    const bool wasBlack = text->contains(QLatin1String("black screen"));
    const auto powerPoint = runningApp(OfficeApp::powerPoint);
    if (!powerPoint || powerPoint->processIdentifier <= 0)
        return false;
    // The second attempt is made only if no change was seen. Returning at the first change
    // matters, since another B would toggle the screen back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            sleep(0.2);
        // PowerPoint is brought to the front and given time before the key, which is meant for its
        // show window.
        setFrontmost(powerPoint->processIdentifier);
        sleep(0.2);
        // Under an input method a B could start composing text instead of reaching the show as a
        // command.
        selectAsciiInputSourceOnMain();
        sleep(0.03);
        // The key sender is shared with the WPS code; 11 is the key code of B.
        sendWpsKey(11, powerPoint->processIdentifier);
        sleep(0.6);
        const auto after = runOfficeScript(OfficeApp::powerPoint, 2, powerPointSlideStateBody);
        const auto afterText = after ? after->toText() : std::nullopt;
        // An unreadable state is not taken as a change, so it leads to the next attempt or to
        // false.
        if (afterText && afterText->contains(QLatin1String("black screen")) != wasBlack)
            return true;
    }
    return false;
}

std::optional<QString> PresentationController::powerPointPresentationFile()
{
    const auto answer = runOfficeScript(OfficeApp::powerPoint, 2, powerPointFileBody);
    const auto text = answer ? answer->toText() : std::nullopt;
    if (!text)
        return std::nullopt;
    // An empty name, which the script gives when nothing is open, becomes nullopt, so
    // readPowerPointNotes goes on to its script.
    const QString path = TextRules::trimmed(*text);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

PresentationController::Notes PresentationController::readPowerPointNotes()
{
    if (!runtime(OfficeApp::powerPoint))
        return std::nullopt;
    if (const auto path = powerPointPresentationFile()) {
        const QFileInfo file(*path);
        const std::optional<QDateTime> modified =
            file.exists() ? std::optional<QDateTime>(file.lastModified()) : std::nullopt;
        if (*path != pptCachedPath || modified != pptCachedMtime) {
            pptCachedPath = *path;
            pptCachedMtime = modified;
            pptCachedDeck = PptxNotesParser::parseFile(*path);
        }
        if (!pptCachedDeck.notes.isEmpty())
            return pptCachedDeck.notes;
    }
    // An unsaved presentation, or a file without notes: ask PowerPoint slide by slide.
    return notesFromList(runOfficeScript(OfficeApp::powerPoint, 2, powerPointNotesBody));
}

bool PresentationController::startPowerPointShow()
{
    const auto answer = runOfficeScript(OfficeApp::powerPoint, 2, powerPointStartBody);
    return answer && answer->toBool();
}
