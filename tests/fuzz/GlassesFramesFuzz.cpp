// Every text the glasses send, read by every reader of a glasses frame: the page state,
// the display settings (key per line and "cfg:" snapshot), the key channel's actions and
// the session value; and the same text through the encoders of the frames the Mac writes.

#include "BleProtocol.h"
#include "FuzzSupport.h"
#include "TextRules.h"

#include <algorithm>

namespace {

void pageState(const QString &text)
{
    const std::optional<PageState> state = PageState::parse(text);
    if (!state)
        return;
    if (text == u"P" || text == u"E") {
        FUZZ_CHECK(state->isPaused == (text == u"P") && state->isEnded == (text == u"E"));
        return;
    }
    FUZZ_CHECK(!state->isPaused && !state->isEnded);
    FUZZ_CHECK(0 <= state->page && state->page <= state->total);
    // A full frame written back reads the same, whatever the presenting flag.
    for (const bool running : {false, true})
        FUZZ_CHECK(PageState::parse(QString::fromLatin1(state->encode(true, true, running))) == state);
    state->permitsPresentationControl(text);
}

bool inRanges(const DisplaySettings &settings)
{
    return 10 <= settings.brightnessPercent && settings.brightnessPercent <= 100 && 80 <= settings.fontScalePercent
        && settings.fontScalePercent <= 140
        && (settings.gazeOffset == u"top" || settings.gazeOffset == u"bottom" || settings.gazeOffset == u"center")
        && 120 <= settings.voiceRateCpm && settings.voiceRateCpm <= 360 && 0 <= settings.cueVolumePercent
        && settings.cueVolumePercent <= 100 && 0 <= settings.targetMinutes && settings.targetMinutes <= 480;
}

void displaySettings(const QString &text)
{
    for (const std::optional<DisplaySettings> &settings :
         {DisplaySettings::parse(text), DisplaySettings::parseSnapshot(text)}) {
        if (!settings)
            continue;
        FUZZ_CHECK(inRanges(*settings));
        // What the Mac writes for a value it read reads back as that value.
        FUZZ_CHECK(DisplaySettings::parse(QString::fromUtf8(settings->encode())) == settings);
    }
    if (DisplaySettings::parseSnapshot(text))
        FUZZ_CHECK(text.startsWith(u"cfg:"));
}

void action(const QString &text)
{
    const GlassesAction action = GlassesAction::parse(text);
    // Only the trimmed text is read.
    FUZZ_CHECK(GlassesAction::parse(TextRules::trimmed(text)) == action);
    if (const auto *unknown = action.as<GlassesAction::Unknown>())
        FUZZ_CHECK(unknown->text == TextRules::trimmed(text));
    if (const auto *jump = action.as<GlassesAction::GotoSlide>())
        FUZZ_CHECK(jump->page >= 1);
    if (const auto *media = action.as<GlassesAction::Media>()) {
        if (media->command.kind == GlassesAction::MediaCommand::Kind::setVolume)
            FUZZ_CHECK(0 <= media->command.volumePercent && media->command.volumePercent <= 100);
    }
}

void sessionValue(const QString &text)
{
    const auto session = BleProtocol::parseSessionValue(text);
    if (!session)
        return;
    // Cut at the first "|" that stands as a character of its own.
    FUZZ_CHECK(!session->sessionId.isEmpty() && TextRules::splitCharacters(session->sessionId, u'|').size() == 1);
    FUZZ_CHECK(TextRules::trimmed(session->sessionId) == session->sessionId);
    FUZZ_CHECK(TextRules::trimmed(session->serial) == session->serial);
}

void encoders(const QString &text)
{
    // A cue is one line of at most 120 characters after its "M" line, with no control
    // character in it.
    const QByteArray cue = BleProtocol::encodeDirectorCue(text);
    FUZZ_CHECK(cue.startsWith("M\n"));
    const QString line = QString::fromUtf8(cue.mid(2));
    FUZZ_CHECK(std::none_of(line.cbegin(), line.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }));
    FUZZ_CHECK(TextRules::characterCount(line) <= 120);

    const QByteArray handshake = BleProtocol::encodeHandshake(1700000000123, text);
    FUZZ_CHECK(handshake.startsWith("C\nid=1700000000123-"));
    FUZZ_CHECK(TextRules::characterCount(QString::fromUtf8(handshake.mid(19))) <= 16);

    // A gaze that is not exactly "top" or "bottom" goes out as "center".
    const DisplaySettings settings(50, 100, text, false, true, true, false, false, 240, 50, 0, false);
    FUZZ_CHECK(DisplaySettings::parse(QString::fromUtf8(settings.encode())) == settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The link drops a notification that is not UTF-8 before any reader sees it.
    const std::optional<QString> text = Fuzz::strictUtf8(QByteArrayView(data, qsizetype(size)));
    if (!text)
        return 0;
    pageState(*text);
    displaySettings(*text);
    action(*text);
    sessionValue(*text);
    encoders(*text);
    return 0;
}
