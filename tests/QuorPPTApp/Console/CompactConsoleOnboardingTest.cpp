/*
 * Drives two console sheets, the guide and the scan reminder, from the outside: a test raises the
 * sheet's flag on the view model, settles the rig, finds the widgets and clicks them or sends
 * keys. Results are read back from the view model's flag, from the settings store and from the
 * sheet pointer, which is null once the sheet has closed. The checkbox and the store are tested in
 * both directions, since a click has to write the flag and an outside write has to move the box.
 * The rig must be settled after a flag or link is set, before the widgets are looked at.
 */
#include "Console/ConsoleCardParts.h"
#include "support/Rigs/ConsoleRig.h"
#include "support/Rigs/SheetButtons.h"

#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The store's two keys, spelled out here so that a test can write or read a flag without going
// through the checkbox.
const QString onboardingDone = QStringLiteral("QuorOnboardingDone");
const QString skipScanReminder = QStringLiteral("QuorSkipScanReminder");
const QUrl relayLink(QStringLiteral("https://relay.example.com/ppt/relay.html#r:ROOM42:9f8e7d6c5b4a3928"));
const QUrl localLink(QStringLiteral("http://192.168.1.23:8765/#t=0123456789abcdef"));
// The 3000 added characters alone exceed the 2953 bytes that the largest QR code holds, so the URL
// is valid but has no code.
const QUrl unencodable(QStringLiteral("https://relay.example.com/ppt/relay.html#r:") + QString(3000, QLatin1Char('k')));

// Gives null while the guide is not presented, which is how the tests see that it has closed.
// Fetch it again after reopening instead of keeping the old pointer.
QDialog *onboarding(ConsoleRig &rig)
{
    return rig.console().presentedSheet(&CompactConsole::onboardingSheet);
}

QDialog *reminder(ConsoleRig &rig)
{
    return rig.console().presentedSheet(&CompactConsole::scanReminderSheet);
}

// A null sheet counts as a sheet without a checkbox: the failure is recorded and null comes back.
// ASSERT_NE cannot be used here because the function returns a value.
SettingsCheckbox *checkboxOf(QDialog *sheet)
{
    auto *box = sheet ? sheet->findChild<SettingsCheckbox *>() : nullptr;
    EXPECT_NE(box, nullptr);
    return box;
}

} // namespace

TEST(OnboardingSheet, TheMainButtonOrReturnTurnsTheGuideOffForGoodAndClosesIt)
{
    // A new rig for each pass, so that the second way of closing also starts from a store without
    // the flag.
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "click");
        ConsoleRig rig;
        rig.vm.setShowOnboarding(true);
        rig.settle();
        QDialog *sheet = onboarding(rig);
        ASSERT_NE(sheet, nullptr);
        SettingsCheckbox *box = checkboxOf(sheet);
        EXPECT_EQ(box->text(), QStringLiteral("以后不再显示这个引导"));
        EXPECT_FALSE(box->isChecked());
        // nullopt means that nothing was ever written, which a stored false would not prove.
        EXPECT_EQ(rig.settings.value(onboardingDone), std::nullopt); // showing writes nothing

        if (byReturn) {
            // The key goes to the dialog itself and not to a button, so the sheet has to route
            // Return to its main button. The test settles the rig itself after a raw key event.
            QTest::keyClick(sheet, Qt::Key_Return);
            rig.settle();
        } else {
            rig.click(sheetButton(sheet, QStringLiteral("看完了，开始用")));
        }
        // Unticked, the button still turns the guide off.
        EXPECT_EQ(rig.settings.flag(onboardingDone), true);
        EXPECT_FALSE(rig.vm.showOnboarding());
        EXPECT_EQ(onboarding(rig), nullptr);
    }
}

TEST(OnboardingSheet, TheCheckboxWritesTheFlagAtOnceAndOtherDismissalsKeepIt)
{
    ConsoleRig rig;
    rig.vm.setShowOnboarding(true);
    rig.settle();
    SettingsCheckbox *box = checkboxOf(onboarding(rig));
    // Three clicks store true, false and true again. The second has to store a real false and not
    // remove the key, or flag() would not equal false.
    rig.click(box);
    EXPECT_EQ(rig.settings.flag(onboardingDone), true);
    rig.click(box);
    EXPECT_EQ(rig.settings.flag(onboardingDone), false);
    rig.click(box);
    // Escape with the box ticked must leave true in the store. The opposite case, where Escape
    // must not turn a false into true as the main button does, is checked in the last test of this
    // group.
    QTest::keyClick(onboarding(rig), Qt::Key_Escape);
    rig.settle();
    EXPECT_FALSE(rig.vm.showOnboarding());
    EXPECT_EQ(rig.settings.flag(onboardingDone), true);

    // Opened again (the menu item clears the flag first), it reads the store afresh.
    rig.settings.setValue(onboardingDone, false);
    rig.vm.setShowOnboarding(true);
    rig.settle();
    EXPECT_FALSE(checkboxOf(onboarding(rig))->isChecked());
    QTest::keyClick(onboarding(rig), Qt::Key_Escape);
    rig.settle();
    // The store as the INI backend gives it back: text.
    rig.settings.setValue(onboardingDone, QStringLiteral("true"));
    rig.vm.setShowOnboarding(true);
    rig.settle();
    // The text "true" has to tick the box just as the boolean does.
    EXPECT_TRUE(checkboxOf(onboarding(rig))->isChecked());
}

TEST(ScanReminderSheet, ShowsThePreferredLinksCodeAndTextOrAPlaceholderThatStartsTheServer)
{
    // The code and the link line are separate expectations because a link can be too long for a
    // code and still be shown as text.
    struct Row
    {
        const char *what;
        std::optional<QUrl> relay, local;
        std::optional<QUrl> coded; // the code drawn; absent: the placeholder
        std::optional<QUrl> line;  // the link line; absent: none
    };
    // The relay link wins whenever it is present, even if no code can be made of it: the last row
    // draws the placeholder although the local link could be encoded. The phone card decides this
    // case the other way and falls back to the local link.
    const Row rows[] = {
        {"both links: the relay's", relayLink, localLink, relayLink, relayLink},
        {"only the local link", std::nullopt, localLink, localLink, localLink},
        {"no link", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a link no code can hold keeps its line", unencodable, localLink, std::nullopt, unencodable},
    };
    // One rig and one open sheet serve the whole table, so each row is also a change from the row
    // before it.
    ConsoleRig rig;
    int starts = 0;
    rig.vm.onStartDirector = [&] { ++starts; };
    rig.vm.setShowScanReminder(true);
    rig.settle();
    QDialog *sheet = reminder(rig);
    ASSERT_NE(sheet, nullptr);
    auto *code = sheet->findChild<QrSquare *>(QStringLiteral("scanReminderCode"));
    auto *placeholder = sheet->findChild<QWidget *>(QStringLiteral("scanReminderPlaceholder"));
    auto *line = sheet->findChild<ConsoleText *>(QStringLiteral("scanReminderLink"));
    // These pointers are used for the rows that follow, so the sheet has to show and hide its
    // parts and not rebuild them.
    ASSERT_TRUE(code && placeholder && line);
    EXPECT_EQ(code->size(), QSize(186, 186));
    // The sheet follows the links while it is open.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        rig.vm.setRelayLink(row.relay);
        rig.vm.setDirectorLink(row.local);
        rig.settle();
        EXPECT_EQ(code->isVisible(), row.coded.has_value());
        EXPECT_EQ(placeholder->isVisible(), !row.coded);
        if (row.coded) {
            // Dereferencing the result is fine here because `coded` is set just for links that fit
            // into a code.
            EXPECT_EQ(code->image(), *CompactConsole::qrImage(*row.coded));
        }
        EXPECT_EQ(line->isVisible(), row.line.has_value());
        if (row.line) {
            EXPECT_EQ(line->text(), row.line->toString(QUrl::FullyEncoded));
        }
        if (!row.coded) {
            rig.click(sheetButton(sheet, QStringLiteral("生成二维码")));
            EXPECT_EQ(starts, 1);
            // Back to zero, so that the next row without a code again expects exactly one start
            // from its own click.
            starts = 0;
        }
    }
}

TEST(ScanReminderSheet, BothStartButtonsAndReturnConfirmAndCancelOnlyCloses)
{
    ConsoleRig rig;
    int confirms = 0;
    // The callback counts and leaves the sheet open, which lets the same sheet take all three
    // confirmations below.
    rig.vm.onConfirmStartPresentation = [&] { ++confirms; };
    rig.vm.setShowScanReminder(true);
    rig.settle();
    QDialog *sheet = reminder(rig);
    ASSERT_NE(sheet, nullptr);

    rig.click(sheetButton(sheet, QStringLiteral("直接开始（不扫码）")));
    rig.click(sheetButton(sheet, QStringLiteral("已扫码，开始播放")));
    // Return presses the default button, whichever button has the focus.
    sheetButton(sheet, QStringLiteral("取消"))->setFocus();
    // Focus is on the cancel button, so a Return that followed the focus would close the sheet and
    // leave the count at 2.
    QTest::keyClick(sheet, Qt::Key_Return);
    rig.settle();
    EXPECT_EQ(confirms, 3);
    // The coordinator's confirmation hides the sheet; the buttons touch neither flag.
    EXPECT_TRUE(rig.vm.showScanReminder());
    EXPECT_EQ(rig.settings.value(skipScanReminder), std::nullopt);

    rig.click(sheetButton(sheet, QStringLiteral("取消")));
    EXPECT_FALSE(rig.vm.showScanReminder());
    EXPECT_EQ(reminder(rig), nullptr);
    EXPECT_EQ(confirms, 3);
}

TEST(ScanReminderSheet, TheCheckboxIsTheStoredSkipFlag)
{
    ConsoleRig rig;
    // Stored before the sheet is shown, so the box has to take its first state from the store.
    rig.settings.setValue(skipScanReminder, true);
    rig.vm.setShowScanReminder(true);
    rig.settle();
    SettingsCheckbox *box = checkboxOf(reminder(rig));
    EXPECT_EQ(box->text(), QStringLiteral("以后不再提醒（直接开始放映）"));
    EXPECT_TRUE(box->isChecked());
    rig.click(box);
    EXPECT_EQ(rig.settings.flag(skipScanReminder), false);
    rig.click(box);
    EXPECT_EQ(rig.settings.flag(skipScanReminder), true);
}

TEST(OnboardingSheet, BothCheckboxesShowTheStoredFlagWhoeverWritesItWhileTheyAreOpen)
{
    ConsoleRig rig;
    rig.vm.setShowOnboarding(true);
    rig.settle();
    SettingsCheckbox *guide = checkboxOf(onboarding(rig));
    rig.click(guide);
    ASSERT_TRUE(guide->isChecked());
    // The menu item that shows the guide again clears the flag while the sheet is open.
    rig.settings.setValue(onboardingDone, false);
    // The flag was already up, so the open sheet has to refresh its own box: `guide` is still the
    // pointer taken before the write.
    rig.vm.setShowOnboarding(true);
    rig.settle();
    EXPECT_FALSE(guide->isChecked());
    // Dismissed now, the guide comes back at the next launch, as the box says.
    QTest::keyClick(onboarding(rig), Qt::Key_Escape);
    rig.settle();
    EXPECT_EQ(rig.settings.flag(onboardingDone), false);

    rig.vm.setShowScanReminder(true);
    rig.settle();
    SettingsCheckbox *skip = checkboxOf(reminder(rig));
    EXPECT_FALSE(skip->isChecked());
    // A write from another thread reaches the box on the main thread.
    std::thread([&] { rig.settings.setValue(skipScanReminder, QStringLiteral("true")); }).join();
    // join() guarantees that the write is done, but the box changes only when the main thread
    // handles its pending work, which settling lets it do.
    rig.settle();
    EXPECT_TRUE(skip->isChecked());
    // A missing key has to read as unticked, the same as a stored false.
    rig.settings.remove(skipScanReminder);
    rig.settle();
    EXPECT_FALSE(skip->isChecked());
    EXPECT_EQ(rig.settings.value(skipScanReminder), std::nullopt); // showing the flag writes nothing back
}
