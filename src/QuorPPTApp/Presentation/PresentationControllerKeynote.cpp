/*
 * Reads and drives Keynote through short AppleScript bodies handed to runOfficeScript, falling
 * back on a key press for the black screen. State comes back as one "|"-separated line that
 * becomes a Snapshot, while commands answer true or false. Because no script reports a black
 * screen, keynoteFallbackBlank remembers it between calls: the blank toggle flips it, other
 * actions clear it, and queryKeynote copies it into the snapshot. The cached playing check stands
 * apart, with its own script and lock.
 */
#include "PresentationController.h"

#include "TextRules.h"

namespace {

// The reply has four fields, such as "Talk|3|12|true" for slide 3 of 12 in a playing show;
// queryKeynote reads them by position, so order and count must change in both places. With no
// document the reply is empty.
const QString keynoteStateBody = QStringLiteral(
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

// A playing show advances by "show next"; otherwise the selection moves, held at the last slide.
// On slide 12 of 12 the target 13 becomes 12, equals the current slide, and nothing is set.
const QString keynoteNextBody = QStringLiteral(
    "    if playing then\n"
    "        show next\n"
    "    else\n"
    "        set curSlide to slide number of current slide of front document\n"
    "        set totalSlides to count of slides of front document\n"
    "        set targetSlide to curSlide + 1\n"
    "        if targetSlide > totalSlides then set targetSlide to totalSlides\n"
    "        if targetSlide is not curSlide then set current slide of front document to slide (targetSlide) of front document\n"
    "    end if");

// Outside a show the target stops at the first slide: from slide 1 it goes to 0, back to 1, and
// nothing is set.
const QString keynotePreviousBody = QStringLiteral(
    "    if playing then\n"
    "        show previous\n"
    "    else\n"
    "        set curSlide to slide number of current slide of front document\n"
    "        set targetSlide to curSlide - 1\n"
    "        if targetSlide < 1 then set targetSlide to 1\n"
    "        if targetSlide is not curSlide then set current slide of front document to slide (targetSlide) of front document\n"
    "    end if");

const QString keynotePlayingBody =
    QStringLiteral("if (count of documents) is 0 then return \"false\"\nreturn (playing of front document) as text");

// No open document gives an empty list, which is still an answer, so it reads as no notes and not
// as a failed read.
const QString keynoteNotesBody = QStringLiteral(
    "    if not (exists front document) then return {}\n"
    "    return presenter notes of every slide of front document");

// A show already playing counts as success and is not started again.
const QString keynoteStartBody = QStringLiteral(
    "if (count of documents) is 0 then return false\nif playing then return true\nstart front document\nreturn true");

} // namespace

std::optional<PresentationController::Snapshot> PresentationController::queryKeynote()
{
    if (!runtime(OfficeApp::keynote))
        return std::nullopt;
    // The title is not escaped: one holding "|" makes the reply unreadable.
    const auto answer = runOfficeScript(OfficeApp::keynote, 2, keynoteStateBody);
    // Must come before the early return below, so that an empty "no document" answer is recorded
    // even though it yields no snapshot.
    noteStateAnswer(OfficeApp::keynote, answer);
    const auto reply = readStateReply(answer, 4);
    if (!reply)
        return std::nullopt;
    const QStringList &fields = reply->fields;
    Snapshot snapshot;
    snapshot.app = OfficeApp::keynote;
    snapshot.title = fields[0];
    snapshot.page = reply->page;
    snapshot.total = reply->total;
    snapshot.isPlaying = fields[3] == QLatin1String("true");
    snapshot.isBlank = keynoteFallbackBlank;
    return snapshot;
}

bool PresentationController::controlKeynote(const GlassesAction &action)
{
    // Any action but the toggle itself drops the remembered black screen, before its script runs.
    if (!action.is<GlassesAction::Blank>())
        keynoteFallbackBlank = false;
    QString body;
    if (const auto *go = action.as<GlassesAction::GotoSlide>())
        body = QStringLiteral("set current slide of front document to slide ") + QString::number(go->page)
               + QStringLiteral(" of front document");
    else if (action.is<GlassesAction::Next>())
        body = keynoteNextBody;
    else if (action.is<GlassesAction::Prev>())
        body = keynotePreviousBody;
    else if (action.is<GlassesAction::Blank>())
        return toggleKeynoteBlank();
    else
        return false;
    // The body runs only with a document open. True means the script reached its last line, not
    // that the slide changed: next on the last slide also succeeds.
    const auto answer = runOfficeScript(
        OfficeApp::keynote, 2,
        QStringLiteral("    if not (exists front document) then return false\n    ") + body
            + QStringLiteral("\n    return true"));
    return answer && answer->toBool();
}

bool PresentationController::toggleKeynoteBlank()
{
    // Keynote's scripting has no black screen: B goes to a playing show.
    const auto keynote = runningApp(OfficeApp::keynote);
    if (!keynote || keynote->processIdentifier <= 0)
        return false;
    // Without a playing show, or without an answer, no key is sent and the flag stays as it was.
    const auto playing = runOfficeScript(OfficeApp::keynote, 2, QStringLiteral("return playing"));
    if (!playing || !playing->toBool())
        return false;
    // Keynote comes forward and the input source is switched before the key goes out, with a short
    // pause after each step for it to take effect.
    setFrontmost(keynote->processIdentifier);
    sleep(0.06);
    selectAsciiInputSourceOnMain();
    sleep(0.03);
    sendWpsKey(11, keynote->processIdentifier);
    // Nothing confirms the key's effect, so the flag counts toggles and true means only that the
    // key was sent.
    keynoteFallbackBlank = !keynoteFallbackBlank;
    return true;
}

bool PresentationController::keynoteIsPlayingCached()
{
    {
        std::lock_guard guard(keynotePlayingLock);
        if (keynotePlayingCache.at && now() - *keynotePlayingCache.at < seconds(1.2))
            return keynotePlayingCache.isPlaying;
    }
    // The lock is released while the script runs, so the other thread can read the cache
    // meanwhile.
    const auto answer = runOfficeScript(OfficeApp::keynote, 2, keynotePlayingBody);
    const auto text = answer ? answer->toText() : std::nullopt;
    const bool isPlaying = text && TextRules::trimmed(*text).toLower() == QLatin1String("true");
    std::lock_guard guard(keynotePlayingLock);
    // A missing answer is cached as not playing too, and the 1.2 seconds count from the script's
    // end, so a silent Keynote is not asked again at every call.
    keynotePlayingCache = {isPlaying, now()};
    return isPlaying;
}

PresentationController::Notes PresentationController::readKeynoteNotes()
{
    if (!runtime(OfficeApp::keynote))
        return std::nullopt;
    return notesFromList(runOfficeScript(OfficeApp::keynote, 2, keynoteNotesBody));
}

bool PresentationController::startKeynoteShow()
{
    const auto answer = runOfficeScript(OfficeApp::keynote, 2, keynoteStartBody);
    return answer && answer->toBool();
}
