/*
 * Turns one received text into one action. The text is trimmed, then tried against the rules from
 * top to bottom, and the first that fits returns; mediaCommand decides on what follows "media:". A
 * text that fits none comes back as Unknown, so callers have no failure to handle.
 */
#include "GlassesAction.h"

#include "TextRules.h"

#include <algorithm>

using TextRules::afterCharacterPrefix;

GlassesAction::MediaCommand GlassesAction::MediaCommand::setVolume(qint64 percent)
{
    return {Kind::setVolume, std::clamp<qint64>(percent, 0, 100)};
}

namespace {

// Names must match whole and in lower case. An absent result makes parse return Unknown with the
// full text, as for "media:volume:loud"; "media:volume:250" is accepted and becomes 100.
std::optional<GlassesAction::MediaCommand> mediaCommand(const QString &sub)
{
    using Kind = GlassesAction::MediaCommand::Kind;
    static const std::pair<const char16_t *, Kind> named[] = {
        {u"play", Kind::play},           {u"pause", Kind::pause},
        {u"stop", Kind::stop},           {u"volume_up", Kind::volumeUp},
        {u"volume_down", Kind::volumeDown}, {u"mute", Kind::mute},
        {u"unmute", Kind::unmute},
    };
    for (const auto &[name, kind] : named)
        if (sub == QStringView(name))
            return GlassesAction::MediaCommand{kind};
    if (const auto volume = afterCharacterPrefix(sub, QStringLiteral("volume:")))
        if (const auto percent = TextRules::decimalInteger(*volume))
            return GlassesAction::MediaCommand::setVolume(*percent);
    return std::nullopt;
}

} // namespace

// The order of the rules decides: a prefix whose rest does not fit falls through to the next.
GlassesAction GlassesAction::parse(const QString &received)
{
    const QString text = TextRules::trimmed(received);

    if (const auto token = afterCharacterPrefix(text, QStringLiteral("ack:presenter:")))
        return {AckPresenter{*token}};
    // Without a number the text matches no later rule either, so "ack:script:x" ends as Unknown.
    if (const auto rest = afterCharacterPrefix(text, QStringLiteral("ack:script:")))
        if (const auto page = TextRules::decimalInteger(*rest))
            return {AckScript{*page}};
    if (const auto cueId = afterCharacterPrefix(text, QStringLiteral("ack:cue:")))
        return {AckDirectorCue{*cueId}};
    if (const auto rest = afterCharacterPrefix(text, QStringLiteral("dev:"))) {
        // Two splits at most, so the last field keeps further bars: "dev:A|640x480|x|y" gives the
        // caps "x|y". With two fields the caps are empty; with fewer the text is no profile.
        const QStringList fields = TextRules::splitCharacters(*rest, u'|', 2);
        if (fields.size() >= 2)
            return {DeviceProfile{fields[0], fields[1], fields.value(2)}};
    }
    if (text == u"next")
        return next();
    if (text == u"prev")
        return prev();
    if (text == u"blank")
        return blank();
    if (text == u"script:0")
        return {SetScriptVisible{false}};
    if (text == u"script:1")
        return {SetScriptVisible{true}};
    // "goto:0" is refused here and ends as Unknown. There is no upper bound, as the deck's length
    // is not known at this point.
    if (const auto rest = afterCharacterPrefix(text, QStringLiteral("goto:")))
        if (const auto page = TextRules::decimalInteger(*rest); page && *page >= 1)
            return gotoSlide(*page);
    if (const auto sub = afterCharacterPrefix(text, QStringLiteral("media:")))
        if (const auto command = mediaCommand(*sub))
            return {Media{*command}};
    return {Unknown{text}};
}
