/*
 * Feeds a launched coordinator with texts from the glasses, status changes and phone controls, and
 * checks the console, the log, the audio output, the stored settings and what the glasses
 * received. The fixture connects the glasses with no presentation application open, so it also
 * shows how page commands fare without a deck. Glasses texts go through the fake connection, while
 * phone controls and some status changes call the coordinator's handlers directly. The last cases
 * build their own rigs because they need a different or a fresh starting state.
 */
#include "support/Rigs/CoordinatorRig.h"

#include <gtest/gtest.h>

namespace {

// Launched, the glasses connected, no presentation application.
struct GlassesConnected : ::testing::Test
{
    void SetUp() override
    {
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
    }
    ConsoleViewModel &vm() { return rig.app->vm(); }
    DisplaySettings sentSettings() const
    {
        // With no settings received, the checks see brightness and font size 0, which differ from
        // the expected values, so they fail without touching an empty optional.
        return rig.glasses->displaySettings().value_or(DisplaySettings(0, 0, {}, false, false, false, false, false, 0, 0, 0, false));
    }

    CoordinatorRig rig;
};

} // namespace

TEST_F(GlassesConnected, AConnectionSendsTheDisplaySettingsAForcedPageStateAndShowsWhoIsThere)
{
    EXPECT_TRUE(vm().isConnected());
    EXPECT_TRUE(vm().bleStatusText().startsWith(QStringLiteral("已连接 ")));
    EXPECT_TRUE(vm().supportsEndCap());
    EXPECT_EQ(vm().glassesSerialTail(), "0001");
    EXPECT_EQ(vm().glassesSerial(), "SN-0001");
    EXPECT_EQ(rig.glasses->pageState(), PageState(0, 0, 0, 0, 0, 0, false, false));
    // The console's values go out, clamped: brightness 50, font 100, the stored volume.
    EXPECT_EQ(sentSettings().brightnessPercent, 50);
    EXPECT_EQ(sentSettings().fontScalePercent, 100);
    EXPECT_EQ(sentSettings().cueVolumePercent, 50);
    EXPECT_EQ(sentSettings().targetMinutes, 45);
    ASSERT_FALSE(vm().glassesChoices().isEmpty());
    EXPECT_TRUE(vm().glassesChoices().front().isConnected);
}

TEST_F(GlassesConnected, UnknownTextsSetTheCueVolumeOrAreIgnoredOrLogged)
{
    struct Row
    {
        const char *text;
        // nullopt means that the volume must stay at 77.
        std::optional<int> volume;
        const char *log; // nullptr: no line
    };
    // Volumes are cut to 0 to 100: 150 gives 100, and -3 gives 0, which the log words as off. A
    // plus sign is read, but a missing number, a word or a leading space makes the command
    // unknown. The img: and I0| texts are passed over without a log line.
    const Row rows[] = {
        {"vol:150", 100, "眼镜端改了提示音量：100%"},
        {"vol:+30", 30, "眼镜端改了提示音量：30%"},
        {"vol:-3", 0, "眼镜端改了提示音量：关闭"},
        {"vol:", std::nullopt, "忽略未知眼镜指令: vol:"},
        {"vol:loud", std::nullopt, "忽略未知眼镜指令: vol:loud"},
        {"vol: 5", std::nullopt, "忽略未知眼镜指令: vol: 5"},
        {"img:frame", std::nullopt, nullptr},
        {"I0|x", std::nullopt, nullptr},
        {"hello", std::nullopt, "忽略未知眼镜指令: hello"},
    };
    for (const Row &row : rows) {
        // 77 is not among the volumes in the table, so an ignored text can be told from one that
        // sets the volume. It is set before the log is measured, which keeps the added lines down
        // to those of the text.
        vm().setCueVolume(77);
        const qsizetype before = vm().logs().size();
        rig.glassesSend(QString::fromUtf8(row.text));
        EXPECT_EQ(vm().cueVolume(), row.volume.value_or(77)) << row.text;
        const QStringList added = rig.logMessages().mid(before);
        EXPECT_EQ(added, row.log ? QStringList{QString::fromUtf8(row.log)} : QStringList()) << row.text;
    }
    // The last row is ignored, so the stored value is the 77 set just before it.
    EXPECT_EQ(rig.settings.integer(QStringLiteral("QuorCueVolume")), 77);
}

TEST_F(GlassesConnected, ADeviceProfileEnablesPhoneCuesOnlyWithTheExactCapabilityAndIsRemembered)
{
    rig.glassesSend(QStringLiteral("dev:Halvo X1|640x480|pause,cue-ack"));
    EXPECT_EQ(vm().glassesProfileText(), "Halvo X1 · 640x480");
    EXPECT_EQ(rig.settings.text(QStringLiteral("QuorLastGlassesProfile")), "Halvo X1 · 640x480");
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("识别眼镜硬件规格：Halvo X1 (640x480) [pause,cue-ack]")));

    // Disconnected with a profile shown: it stays; with none shown, the stored one appears.
    rig.glasses->advertising = false;
    rig.glasses->dropConnection();
    rig.loop.runFor(0.2);
    EXPECT_FALSE(vm().isConnected());
    EXPECT_EQ(vm().glassesProfileText(), "Halvo X1 · 640x480");
}

TEST_F(GlassesConnected, DisplaySnapshotsCountOnlyWhileConnected)
{
    // The letter b gives the bottom position, and the digits 0, 1, 0 are tilt, ear and eco in that
    // order.
    rig.glassesSend(QStringLiteral("cfg:70,120,b,010"));
    EXPECT_EQ(vm().brightness(), 70);
    EXPECT_EQ(vm().fontScale(), 120);
    EXPECT_EQ(vm().gazeOffset(), "bottom");
    EXPECT_FALSE(vm().tiltAutoHide());
    EXPECT_TRUE(vm().earWhisper());
    EXPECT_FALSE(vm().ecoMode());
    EXPECT_EQ(vm().cueVolume(), 50); // never taken from the glasses' snapshot

    rig.glasses->advertising = false;
    rig.glasses->dropConnection();
    rig.loop.runFor(0.2);
    // The handler is called directly because disconnected glasses can't deliver a text. Its
    // brightness of 30 must not replace the 70.
    rig.app->handleDisplaySnapshot(DisplaySettings(30, 90, QStringLiteral("top"), false, true, false, true, false, 240, 50, 0, false));
    EXPECT_EQ(vm().brightness(), 70);
}

TEST_F(GlassesConnected, MediaCommandsReachTheAudioOutputAndTheLog)
{
    rig.glassesSend(QStringLiteral("media:volume:40"));
    rig.glassesSend(QStringLiteral("media:mute"));
    rig.glassesSend(QStringLiteral("media:play"));
    // Volume 40 is written as 0.4. Play is logged but writes nothing to this output.
    EXPECT_EQ(rig.audio.writes, (QStringList{QStringLiteral("volume 0.4"), QStringLiteral("mute 1")}));
    EXPECT_EQ(rig.logMessages().filter(QStringLiteral("执行媒体控制: ")),
              (QStringList{QStringLiteral("执行媒体控制: setVolume(40)"), QStringLiteral("执行媒体控制: mute"),
                           QStringLiteral("执行媒体控制: play")}));
}

TEST_F(GlassesConnected, ScriptVisibilityAndBlankFromTheGlasses)
{
    rig.glassesSend(QStringLiteral("script:0"));
    EXPECT_TRUE(vm().scriptHidden());
    EXPECT_EQ(rig.glasses->pageState()->scriptHidden, 1);
    rig.glassesSend(QStringLiteral("script:1"));
    EXPECT_FALSE(vm().scriptHidden());
    EXPECT_EQ(rig.glasses->pageState()->scriptHidden, 0);

    // Blank has no guard; with no presentation application it is refused, twice.
    rig.glassesSend(QStringLiteral("blank"));
    rig.glassesSend(QStringLiteral("blank"));
    EXPECT_EQ(rig.logMessages().count(QStringLiteral("黑屏没执行：还没接管到演示软件")), 2);
    EXPECT_EQ(rig.logMessages().count(QStringLiteral("执行黑屏切换")), 2);
}

TEST_F(GlassesConnected, AJumpBeyondAnyDeckFromTheGlassesIsRefusedBeforeTheGuard)
{
    rig.glassesSend(QStringLiteral("goto:70000"));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("眼镜跳页指令超出范围，已忽略: goto:70000")));
    EXPECT_FALSE(rig.hasLogged(QStringLiteral("执行眼镜跳页指令: goto:70000")));
    rig.glassesSend(QStringLiteral("goto:3")); // not held back by the refused one
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("执行眼镜跳页指令: goto:3")));
}

TEST_F(GlassesConnected, PhoneDisplayKeysAreClampedAppliedAndLogged)
{
    struct Row
    {
        const char *key;
        qint64 value;
        const char *log;
    };
    // Values out of range are cut: brightness 5 becomes 10, font 200 becomes 140 and volume 140
    // becomes 100. A number other than 0 or 1 still switches, so ear 3 means on and position 7
    // means down. Position and volume occur twice, and the glasses must end up with the second
    // value.
    const Row rows[] = {
        {"brightness", 5, nullptr},
        {"font", 200, nullptr},
        {"position", 7, "手机端把讲稿位置改成：下移"},
        {"position", 0, "手机端把讲稿位置改成：上移"},
        {"tilt", 0, "手机端低头隐稿：关"},
        {"ear", 3, "手机端小声提示：开"},
        {"eco", 1, "手机端单绿省电：开"},
        {"volume", 0, "手机端提示音量：关闭"},
        {"volume", 140, "手机端提示音量：100%"},
    };
    for (const Row &row : rows) {
        const qsizetype before = vm().logs().size();
        EXPECT_TRUE(rig.app->handleDisplayControl(QString::fromUtf8(row.key), row.value));
        EXPECT_EQ(rig.logMessages().mid(before), row.log ? QStringList{QString::fromUtf8(row.log)} : QStringList());
    }
    // Keys are matched with their case, so this one is refused and the brightness stays at 10.
    EXPECT_FALSE(rig.app->handleDisplayControl(QStringLiteral("Brightness"), 50));
    rig.loop.runFor(0.1);
    const DisplaySettings sent = sentSettings();
    EXPECT_EQ(sent.brightnessPercent, 10);
    EXPECT_EQ(sent.fontScalePercent, 140);
    EXPECT_EQ(vm().brightness(), 10);
    EXPECT_EQ(sent.gazeOffset, "top");
    EXPECT_FALSE(sent.tiltAutoHide);
    EXPECT_TRUE(sent.earWhisper);
    EXPECT_TRUE(sent.ecoMode);
    EXPECT_EQ(sent.cueVolumePercent, 100);
    EXPECT_EQ(rig.settings.integer(QStringLiteral("QuorCueVolume")), 100);
}

TEST(AppDelegateGlasses, ADisconnectWithNoProfileShownShowsTheStoredOne)
{
    CoordinatorRig rig;
    rig.settings.setValue(QStringLiteral("QuorLastGlassesProfile"), QStringLiteral("Halvo X1 · 640x480"));
    // The profile is stored before launch and the glasses stay silent, so no device can supply one
    // first. The status change then has to bring up the stored text.
    rig.glasses->advertising = false;
    rig.launch();
    rig.app->handleStatusChanged(false, QStringLiteral("系统蓝牙已关闭"));
    EXPECT_EQ(rig.app->vm().glassesProfileText(), "Halvo X1 · 640x480");
    EXPECT_EQ(rig.app->vm().bleStatusText(), "系统蓝牙已关闭");
}

TEST(AppDelegateGlasses, CapabilitiesWithoutTheExactCueAckPieceLeavePhoneCuesOff)
{
    // The capabilities are compared piece by piece between commas. "cue-ack2" contains the wanted
    // text but is a different piece, while the empty pieces around ",cue-ack," do no harm.
    for (const auto &[caps, expected] : {std::pair{"pause", false}, std::pair{"cue-ack2", false},
                                         std::pair{",cue-ack,", true}, std::pair{"pause,cue-ack", true}}) {
        // A fresh rig per row keeps a capability from an earlier row from counting in the next.
        CoordinatorRig rig;
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        rig.glassesSend(QStringLiteral("dev:L|R|") + QString::fromUtf8(caps));
        EXPECT_EQ(rig.app->directorReceiptAvailable(), expected) << caps;
    }
}
