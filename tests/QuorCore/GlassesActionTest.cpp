/*
 * Checks how GlassesAction::parse turns one line of text into an action, and how actions compare.
 * The first test runs a table of texts against hand-built actions; a text that no rule accepts is
 * expected back as Unknown holding the trimmed text. The second test covers the equality that the
 * table depends on, along with is and as. Two small helpers keep the rows short, and PrintTo makes
 * a failed comparison legible.
 */
#include "GlassesAction.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using Action = GlassesAction;
using Media = GlassesAction::MediaCommand;

// The inner braces build a MediaCommand from the kind alone, so its level keeps the default value.
Action media(Media::Kind kind)
{
    return {Action::Media{{kind}}};
}

// Nothing is trimmed here, so a row must pass the text as parse would leave it: " 你好 " is paired
// with "你好".
Action unknown(const char *text)
{
    return {Action::Unknown{QString::fromUtf8(text)}};
}

} // namespace

// Readable failures: the case's index and its text payload, if any.
static void PrintTo(const GlassesAction &action, std::ostream *out)
{
    *out << "case " << action.value.index();
    std::visit([out](const auto &c) {
        using C = std::decay_t<decltype(c)>;
        // The branches must be if constexpr, because c.page or c.label would not compile for a
        // case without that member. SetScriptVisible, AckPresenter and AckDirectorCue match no
        // branch and print their index alone.
        if constexpr (std::is_same_v<C, Action::Unknown>)
            *out << " \"" << c.text.toStdString() << '"';
        else if constexpr (std::is_same_v<C, Action::GotoSlide> || std::is_same_v<C, Action::AckScript>)
            *out << " " << c.page;
        else if constexpr (std::is_same_v<C, Action::Media>)
            *out << " media " << int(c.command.kind) << " " << c.command.volumePercent;
        else if constexpr (std::is_same_v<C, Action::DeviceProfile>)
            *out << " " << c.label.toStdString() << "|" << c.resolution.toStdString() << "|" << c.caps.toStdString();
    }, action.value);
}

TEST(GlassesAction, DecodesInRuleOrder)
{
    // Trimming comes first and affects the whole line only: "dev: Lens | 640 " loses its last
    // space but keeps those around the label. The device text is cut at its first two bars, so
    // "cue|mic" stays one field. A slide to go to must be at least 1, while an acknowledged script
    // page may be -1. Volumes are held within 0 to 100, so 150 gives 100 and -4 gives 0.
    const std::pair<QString, Action> cases[] = {
        {"next", Action::next()},
        {" next \r\n", Action::next()},
        {"prev", Action::prev()},
        {"blank", Action::blank()},
        {"NEXT", unknown("NEXT")},
        {"Next", unknown("Next")},
        {"next page", unknown("next page")},
        {"goto:7", Action::gotoSlide(7)},
        {"goto:+7", Action::gotoSlide(7)},
        {"goto:9223372036854775807", Action::gotoSlide(9223372036854775807)},
        {"goto:0", unknown("goto:0")},
        {"goto:-2", unknown("goto:-2")},
        {"goto:", unknown("goto:")},
        {"goto: 7", unknown("goto: 7")},
        {"goto:\u03017", unknown("goto:\u03017")}, // ":" and the accent are one character
        {"script:0", {Action::SetScriptVisible{false}}},
        {"script:1", {Action::SetScriptVisible{true}}},
        {"script:2", unknown("script:2")},
        {"script:", unknown("script:")},
        {"ack:script:12", {Action::AckScript{12}}},
        {"ack:script:-1", {Action::AckScript{-1}}},
        {"ack:script:x", unknown("ack:script:x")},
        {"ack:script:", unknown("ack:script:")},
        {"ack:presenter:", {Action::AckPresenter{""}}},
        {"ack:presenter:0a1b2c3d", {Action::AckPresenter{"0a1b2c3d"}}},
        {"ack:presenter:next", {Action::AckPresenter{"next"}}},
        {"ack:cue:c1", {Action::AckDirectorCue{"c1"}}},
        {"ack:cue:", {Action::AckDirectorCue{""}}},
        {"dev:Lens|640x480", {Action::DeviceProfile{"Lens", "640x480", ""}}},
        {"dev:Lens|640x480|cue|mic", {Action::DeviceProfile{"Lens", "640x480", "cue|mic"}}},
        {"dev:a|", {Action::DeviceProfile{"a", "", ""}}},
        {"dev: Lens | 640 ", {Action::DeviceProfile{" Lens ", " 640", ""}}},
        {"dev:Lens", unknown("dev:Lens")},
        {"dev:", unknown("dev:")},
        {"media:play", media(Media::Kind::play)},
        {"media:pause", media(Media::Kind::pause)},
        {"media:stop", media(Media::Kind::stop)},
        {"media:volume_up", media(Media::Kind::volumeUp)},
        {"media:volume_down", media(Media::Kind::volumeDown)},
        {"media:mute", media(Media::Kind::mute)},
        {"media:unmute", media(Media::Kind::unmute)},
        {"media:volume:30", {Action::Media{Media::setVolume(30)}}},
        {"media:volume:150", {Action::Media{Media::setVolume(100)}}},
        {"media:volume:-4", {Action::Media{Media::setVolume(0)}}},
        {"media:volume:", unknown("media:volume:")},
        {"media:volume:loud", unknown("media:volume:loud")},
        {"media:Play", unknown("media:Play")},
        {"media:", unknown("media:")},
        {"vol:30", unknown("vol:30")},
        {" 你好 ", unknown("你好")},
        {"", unknown("")},
        {" \t\r\n ", unknown("")},
    };
    for (const auto &[text, action] : cases)
        EXPECT_EQ(GlassesAction::parse(text), action) << text.toStdString();
}

TEST(GlassesAction, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(Action::gotoSlide(3), Action::gotoSlide(3));
    EXPECT_NE(Action::gotoSlide(3), Action::gotoSlide(4));
    EXPECT_NE(Action::gotoSlide(3), Action{Action::AckScript{3}});
    EXPECT_NE(Action{Action::AckPresenter{"a"}}, Action{Action::AckDirectorCue{"a"}});
    // The extra parentheses are for the preprocessor, which would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_NE((Action{Action::DeviceProfile{"L", "r", "a"}}), (Action{Action::DeviceProfile{"L", "r", "b"}}));
    EXPECT_NE(Action::next(), Action::prev());
    EXPECT_EQ(Media::setVolume(40), Media::setVolume(40));
    EXPECT_NE(Media::setVolume(40), Media::setVolume(41));
    // Level 0 and mute stay separate commands, although both silence the sound.
    EXPECT_NE(Media::setVolume(0), Media{Media::Kind::mute});
    EXPECT_EQ((Media{Media::Kind::play, 7}), Media{Media::Kind::play}); // only setVolume carries a level

    const Action go = GlassesAction::parse("goto:5");
    // The assertion ends the test on a wrong case, before the next line dereferences the pointer
    // from as, which is null for a case the action does not hold.
    ASSERT_TRUE(go.is<Action::GotoSlide>());
    EXPECT_EQ(go.as<Action::GotoSlide>()->page, 5);
    EXPECT_EQ(go.as<Action::Next>(), nullptr);
}
