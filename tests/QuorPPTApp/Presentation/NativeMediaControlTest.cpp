/*
 * Runs media commands through NativeMediaControl against a fake audio output, then checks the
 * writes it recorded and the level it was left with. Volume steps start from the level read from
 * the output, while muting uses the output's own control or, failing that, sets the volume to zero
 * and brings it back on unmute. The remembered volume lives in the control, so a mute and its
 * unmute must go through the same object.
 */
#include "Presentation/NativeMediaControl.h"

#include "support/Fakes/FakeAudioOutput.h"

#include <gtest/gtest.h>

namespace {

using Command = GlassesAction::MediaCommand;
using Kind = Command::Kind;

// For kinds that need no value; a volume to set comes from Command::setVolume().
Command command(Kind kind)
{
    Command made;
    made.kind = kind;
    return made;
}

TEST(NativeMediaControl, VolumeStepsAndSetsAreClamped)
{
    const struct
    {
        // Empty when the level cannot be read. A step then starts from 0.5, so up gives 0.5 + 0.08
        // = 0.58 and down gives 0.42. Results are held within 0 and 1: 0.95 + 0.08 is written as
        // 1.
        std::optional<float> before;
        Command command;
        QString written;
    } cases[] = {
        {0.3f, Command::setVolume(150), "volume 1"},
        {0.3f, Command::setVolume(-5), "volume 0"},
        {0.3f, Command::setVolume(42), "volume 0.42"},
        {0.95f, command(Kind::volumeUp), "volume 1"},
        {0.5f, command(Kind::volumeUp), "volume 0.58"},
        {0.04f, command(Kind::volumeDown), "volume 0"},
        {std::nullopt, command(Kind::volumeUp), "volume 0.58"},
        {std::nullopt, command(Kind::volumeDown), "volume 0.42"},
    };
    for (const auto &c : cases) {
        // A fresh output for each case, so writes holds that case's single entry.
        FakeAudioOutput output;
        output.level = c.before;
        NativeMediaControl(output).handle(c.command);
        EXPECT_EQ(output.writes, QStringList{c.written}) << c.written.toStdString();
    }
}

TEST(NativeMediaControl, PlayPauseAndStopDoNothing)
{
    FakeAudioOutput output;
    NativeMediaControl control(output);
    for (Kind kind : {Kind::play, Kind::pause, Kind::stop})
        control.handle(command(kind));
    EXPECT_TRUE(output.writes.isEmpty());
}

TEST(NativeMediaControl, MuteUsesTheOutputsOwnControlAndKeepsTheVolume)
{
    FakeAudioOutput output;
    output.level = 0.6f;
    NativeMediaControl control(output);
    control.handle(command(Kind::mute));
    EXPECT_TRUE(output.muted);
    control.handle(command(Kind::unmute));
    EXPECT_FALSE(output.muted);
    EXPECT_EQ(output.writes, (QStringList{"mute 1", "mute 0"}));
    // With a mute control present, the level is neither changed nor written.
    EXPECT_EQ(output.level, 0.6f);
}

TEST(NativeMediaControl, WithoutAMuteControlMuteGoesThroughTheVolume)
{
    FakeAudioOutput output;
    output.hasMuteControl = false;
    output.level = 0.6f;
    NativeMediaControl control(output);
    control.handle(command(Kind::mute));
    EXPECT_EQ(output.level, 0.0f);
    control.handle(command(Kind::unmute));
    EXPECT_FLOAT_EQ(*output.level, 0.6f);

    // A near-silent volume is not remembered: unmute comes back to the last one, at least 0.15.
    output.level = 0.005f;
    // 0.005 is too quiet to replace the remembered 0.6, so the unmute below still restores 0.6.
    control.handle(command(Kind::mute));
    control.handle(command(Kind::unmute));
    EXPECT_FLOAT_EQ(*output.level, 0.6f);

    FakeAudioOutput fresh;
    fresh.hasMuteControl = false;
    fresh.level = 0.005f;
    // Nothing was remembered by this new control and the level is near silent, so it falls back to
    // 0.5.
    NativeMediaControl(fresh).handle(command(Kind::unmute));
    EXPECT_EQ(fresh.writes, QStringList{"volume 0.5"});

    FakeAudioOutput quiet;
    quiet.hasMuteControl = false;
    NativeMediaControl quietControl(quiet);
    quiet.level = 0.1f;
    quietControl.handle(command(Kind::mute)); // remembers 0.1
    // The remembered 0.1 is raised to the floor of 0.15.
    quietControl.handle(command(Kind::unmute));
    EXPECT_FLOAT_EQ(*quiet.level, 0.15f);
}

TEST(NativeMediaControl, AnUnreadableOrRefusingOutputFailsSilently)
{
    FakeAudioOutput output;
    output.level = std::nullopt;
    output.hasMuteControl = false;
    // The fake still records a refused write, so the list below shows each attempt. The level
    // stays unreadable, which is why both steps start from 0.5 and unmute falls back to 0.5.
    output.refusesWrites = true;
    NativeMediaControl control(output);
    control.handle(command(Kind::volumeUp));
    control.handle(command(Kind::volumeDown));
    control.handle(command(Kind::mute));
    control.handle(command(Kind::unmute));
    EXPECT_EQ(output.writes, (QStringList{"volume 0.58", "volume 0.42", "volume 0", "volume 0.5"}));
}

} // namespace
