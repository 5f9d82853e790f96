/*
 * Pins a view model built over an in-memory settings store: what it takes from the store at
 * construction, what its setters write back, when its properties notify, and how its log is
 * trimmed. Each test makes its own store before the model that uses it, so no stored value passes
 * from one test to another. The log test also installs an observer on the shared Log and has to
 * take it off again itself.
 */
#include "Coordinator/ConsoleViewModel.h"

#include "Log.h"
#include "support/Fakes/MemorySettings.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(ConsoleViewModel, StartsFromTheStoredTargetAndVolumeWhenTheyAreIntegers)
{
    struct Row
    {
        std::optional<QVariant> stored;
        int targetMinutes;
        int cueVolume;
    };
    // The same stored value goes under both keys, so the defaults 45 and 50 tell a rejected value
    // from an accepted one. A stored 0 counts as a real value, while 2 to the 40th does not fit an
    // int and falls back like the word "sixty".
    const Row rows[] = {
        {std::nullopt, 45, 50},
        {QVariant(60), 60, 60},
        {QVariant(QStringLiteral("60")), 60, 60}, // the INI store gives numbers back as text
        {QVariant(QStringLiteral("sixty")), 45, 50},
        {QVariant(0), 0, 0},
        {QVariant(qint64(1) << 40), 45, 50},
    };
    for (const Row &row : rows) {
        MemorySettings settings;
        if (row.stored) {
            settings.setValue(QStringLiteral("QuorTargetMinutes"), *row.stored);
            settings.setValue(QStringLiteral("QuorCueVolume"), *row.stored);
        }
        ConsoleViewModel vm(settings);
        EXPECT_EQ(vm.targetMinutes(), row.targetMinutes) << row.stored.value_or(QVariant()).toString().toStdString();
        EXPECT_EQ(vm.cueVolume(), row.cueVolume);
        // Reading the defaults never writes them back.
        EXPECT_EQ(settings.keys().size(), row.stored ? 2 : 0);
    }
}

TEST(ConsoleViewModel, SettingTargetAndVolumePersistsThemForTheNextStart)
{
    MemorySettings settings;
    {
        // This model ends with its scope before the second one starts, so the second can know the
        // values only through the settings.
        ConsoleViewModel vm(settings);
        QSignalSpy volumeChanged(&vm, &ConsoleViewModel::cueVolumeChanged);
        // Zero is the telling choice: a start that took 0 for "nothing stored" would come back
        // with 50.
        vm.setCueVolume(0);
        vm.setTargetMinutes(90);
        EXPECT_EQ(volumeChanged.count(), 1);
        EXPECT_EQ(settings.integer(QStringLiteral("QuorCueVolume")), 0);
        EXPECT_EQ(settings.integer(QStringLiteral("QuorTargetMinutes")), 90);
    }
    ConsoleViewModel again(settings);
    EXPECT_EQ(again.cueVolume(), 0);
    EXPECT_EQ(again.targetMinutes(), 90);
}

TEST(ConsoleViewModel, InitialFieldsAreTheConsolesStartingTexts)
{
    MemorySettings settings;
    ConsoleViewModel vm(settings);
    EXPECT_EQ(vm.bleStatusText(), "初始化蓝牙中…");
    EXPECT_EQ(vm.targetAppLabel(), "自动");
    EXPECT_EQ(vm.activeAppName(), "未连接演示");
    EXPECT_EQ(vm.documentTitle(), "打开 Keynote、PowerPoint 或 WPS 自动接管");
    EXPECT_EQ(vm.relayStatusText(), "正在准备跨网络通道…");
    EXPECT_EQ(vm.brightness(), 50);
    EXPECT_EQ(vm.fontScale(), 100);
    EXPECT_EQ(vm.voiceRateCpm(), 240);
    EXPECT_EQ(vm.gazeOffset(), "top");
    EXPECT_TRUE(vm.tiltAutoHide());
    EXPECT_TRUE(vm.earWhisper());
    EXPECT_FALSE(vm.ecoMode());
    EXPECT_FALSE(vm.directorLink());
    EXPECT_FALSE(vm.relayLink());
    EXPECT_FALSE(vm.directorMessage());
    EXPECT_EQ(vm.formattedPageElapsed(), "本页 00:00");
    EXPECT_EQ(ConsoleViewModel::appVersion(), "4.1.7");
}

TEST(ConsoleViewModel, PublishedFieldsNotifyOnlyOnChangeAndThroughTheirProperties)
{
    MemorySettings settings;
    ConsoleViewModel vm(settings);
    QSignalSpy titleChanged(&vm, &ConsoleViewModel::documentTitleChanged);
    vm.setDocumentTitle(QStringLiteral("Demo"));
    // The repeated title must stay silent, which leaves the count at 1.
    vm.setDocumentTitle(QStringLiteral("Demo"));
    EXPECT_EQ(titleChanged.count(), 1);

    // The window reads and writes through Qt's property system.
    EXPECT_TRUE(vm.setProperty("brightness", 65.0));
    // Qt's setProperty returns false for a name that is not declared as a property, so the true
    // result and this getter together show that the write reached the real field.
    EXPECT_EQ(vm.brightness(), 65.0);
    EXPECT_EQ(vm.property("documentTitle").toString(), "Demo");
    vm.setDirectorLink(QUrl(QStringLiteral("http://192.0.2.2:8765/#t=abc")));
    EXPECT_EQ(vm.directorLink()->fragment(), "t=abc");
}

TEST(ConsoleViewModel, PageTimerTextHasTwoDigitMinutesAndSeconds)
{
    MemorySettings settings;
    ConsoleViewModel vm(settings);
    // Minutes do not roll over into hours: 6005 seconds are 100 minutes and 5 seconds, shown as
    // 100:05, so two digits are a minimum width.
    const std::pair<int, const char *> rows[] = {{0, "本页 00:00"}, {125, "本页 02:05"}, {3600, "本页 60:00"},
                                                 {6005, "本页 100:05"}};
    for (const auto &[seconds, text] : rows) {
        vm.setPageElapsedSeconds(seconds);
        EXPECT_EQ(vm.formattedPageElapsed(), QString::fromUtf8(text));
    }
}

TEST(ConsoleViewModel, LogGrowsTo250ThenDropsTheOldestDownTo200AndMirrorsEachLine)
{
    MemorySettings settings;
    ConsoleViewModel vm(settings);
    QStringList mirrored;
    Log::setObserver([&](const Log::Record &record) {
        // A line mirrored under another category, level or privacy is not counted, so the total of
        // 251 below checks all three.
        if (record.category == QLatin1String("Log") && record.level == Log::Level::info
            && record.privacy == Log::Privacy::publicText)
            mirrored.append(record.message);
    });
    for (int i = 1; i <= 250; ++i)
        vm.appendLog(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(vm.logs().size(), 250);
    vm.appendLog(QStringLiteral("line 251"));
    // The observer holds a reference to the local list, so it goes before the first ASSERT that
    // could leave the test early.
    Log::setObserver({});

    ASSERT_EQ(vm.logs().size(), 200);
    EXPECT_EQ(vm.logs().front().message, "line 52");
    EXPECT_EQ(vm.logs().back().message, "line 251");
    EXPECT_EQ(mirrored.size(), 251);
    EXPECT_EQ(mirrored.back(), "line 251");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(vm.logs().back().timestamp).hasMatch());
    // Timestamps show whole seconds, so neighbouring lines can share one; the ids are what tell
    // them apart.
    EXPECT_NE(vm.logs()[0].id, vm.logs()[1].id);

    for (int i = 252; i <= 300; ++i)
        vm.appendLog(QStringLiteral("line %1").arg(i));
    // The 49 lines from 252 to 300 bring 200 up to 249, still within the limit, so nothing is
    // dropped: trimming waits for the limit and does not hold the log at 200.
    EXPECT_EQ(vm.logs().size(), 249);
}
