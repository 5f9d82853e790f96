#include "support/Rigs/ConsoleRig.h"
#include "support/Rigs/SheetButtons.h"
#include "support/Time/RealTimeBounds.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Looks the sheet up afresh on each call and gives null while it is not presented, so callers
// don't hold a pointer across a close.
QDialog *sheet(ConsoleRig &rig)
{
    return rig.console().presentedSheet(&CompactConsole::updateSheet);
}

// Gives the text only if it can be seen. A text that exists but is hidden yields the marker
// "(hidden)", which tests may expect; one that does not exist yields the same marker but also
// fails the test.
QString textOf(ConsoleRig &rig, const QString &objectName)
{
    auto *text = sheet(rig) ? sheet(rig)->findChild<ConsoleText *>(objectName) : nullptr;
    EXPECT_NE(text, nullptr) << objectName.toStdString();
    return text && text->isVisible() ? text->text() : QStringLiteral("(hidden)");
}

// Joins ready-made JSON values without checking them. An empty argument leaves its key out
// altogether, and the comma appears only when both are given: an empty first argument and a second
// of {"version":"1"} give {"glasses":{"version":"1"}}.
QByteArray manifest(const QByteArray &mac, const QByteArray &glasses)
{
    QByteArray json = "{";
    if (!mac.isEmpty())
        json += "\"mac\":" + mac + (glasses.isEmpty() ? "" : ",");
    if (!glasses.isEmpty())
        json += "\"glasses\":" + glasses;
    return json + "}";
}

// Opens the sheet once the window's own check has ended.
void openSheet(ConsoleRig &rig)
{
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(rig.finishUpdateCheck());
    rig.console().setShowUpdates(true);
    rig.settle();
    ASSERT_NE(sheet(rig), nullptr);
}

// Checks again, the answer held back until the sheet has shown the check under way.
void checkAgain(ConsoleRig &rig)
{
    rig.holdManifest();
    rig.click(sheetButton(sheet(rig), QStringLiteral("再检查一次")));
    EXPECT_EQ(sheetButtons(sheet(rig), QStringLiteral("检查中…")).size(), 1);
    EXPECT_EQ(textOf(rig, QStringLiteral("updateStatus")), QStringLiteral("正在检查…"));
    rig.releaseManifest();
    ASSERT_TRUE(rig.finishUpdateCheck());
}

} // namespace

TEST(UpdateSheet, ShowsBothVersionsAndTheNewestOnceAManifestIsRead)
{
    ConsoleRig rig;
    openSheet(rig);
    // Before any manifest: the versions in use, no buttons, and what the failed check said.
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowCurrent")), QStringLiteral("当前 v4.1.7（12）"));
    // The versions in use come from the application and the settings rather than from a manifest,
    // so they show even though no check has succeeded.
    EXPECT_EQ(textOf(rig, QStringLiteral("glassesUpdateRowCurrent")), QStringLiteral("当前 v4.1.10"));
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowBadge")), QStringLiteral("已是最新"));
    EXPECT_EQ(textOf(rig, QStringLiteral("glassesUpdateRowBadge")), QStringLiteral("已是最新"));
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowLatest")), QStringLiteral("(hidden)"));
    for (const char *title : {"下载 Mac 新版", "下载 APK", "用 ADB 装到眼镜"})
        EXPECT_TRUE(sheetButtons(sheet(rig), QString::fromUtf8(title)).isEmpty()) << title;
    EXPECT_EQ(textOf(rig, QStringLiteral("updateStatus")), QStringLiteral("版本信息读不出来"));
    EXPECT_TRUE(textOf(rig, QStringLiteral("lastChecked")).startsWith(QStringLiteral("上次检查 ")));

    // A glasses entry but no application entry: only the glasses' buttons.
    rig.serveManifest(manifest({}, R"({"version":"4.1.11","url":"https://example.com/g.apk"})"));
    checkAgain(rig);
    EXPECT_EQ(textOf(rig, QStringLiteral("glassesUpdateRowLatest")), QStringLiteral("· 最新 v4.1.11"));
    EXPECT_EQ(textOf(rig, QStringLiteral("glassesUpdateRowBadge")), QStringLiteral("有新版本"));
    // With no application entry in the manifest, the row shows no newest version at all, rather
    // than repeating the current one.
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowLatest")), QStringLiteral("(hidden)"));
    EXPECT_TRUE(sheetButtons(sheet(rig), QStringLiteral("下载 Mac 新版")).isEmpty());
    EXPECT_EQ(sheetButtons(sheet(rig), QStringLiteral("下载 APK")).size(), 1);
    EXPECT_EQ(sheetButtons(sheet(rig), QStringLiteral("用 ADB 装到眼镜")).size(), 1);
    EXPECT_EQ(textOf(rig, QStringLiteral("updateStatus")), QStringLiteral("有新版本可用"));

    rig.serveManifest(manifest(R"({"version":"4.1.7","url":"https://example.com/a.dmg"})",
                               R"({"version":"4.1.11","url":"https://example.com/g.apk"})"));
    checkAgain(rig);
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowLatest")), QStringLiteral("· 最新 v4.1.7"));
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowBadge")), QStringLiteral("已是最新"));
    // The newest version equals the one in use, 4.1.7, yet the download key is there: it depends
    // on the manifest having an entry, not on that entry being newer.
    EXPECT_EQ(sheetButtons(sheet(rig), QStringLiteral("下载 Mac 新版")).size(), 1);

    // The version the last install put on the glasses.
    rig.settings.setValue(QStringLiteral("glassesInstalledVersion"), QStringLiteral("4.1.11"));
    // The setting was changed directly, so a check is run before the row is read. With 4.1.11 now
    // both installed and newest, the badge falls back to up to date.
    rig.updates.check();
    ASSERT_TRUE(rig.finishUpdateCheck());
    EXPECT_EQ(textOf(rig, QStringLiteral("glassesUpdateRowCurrent")), QStringLiteral("当前 v4.1.11"));
    EXPECT_EQ(textOf(rig, QStringLiteral("glassesUpdateRowBadge")), QStringLiteral("已是最新"));

    // A later check that fails keeps the newest versions and their buttons.
    rig.serveManifest("not a manifest");
    // An unreadable answer changes the status line but must not wipe what the last good manifest
    // supplied.
    checkAgain(rig);
    EXPECT_EQ(textOf(rig, QStringLiteral("updateStatus")), QStringLiteral("版本信息读不出来"));
    EXPECT_EQ(textOf(rig, QStringLiteral("macUpdateRowLatest")), QStringLiteral("· 最新 v4.1.7"));
    EXPECT_EQ(sheetButtons(sheet(rig), QStringLiteral("下载 APK")).size(), 1);

    rig.click(sheetButton(sheet(rig), QStringLiteral("关闭")));
    // The key has to clear the flag as well as close the window, or the flag would still ask for a
    // sheet.
    EXPECT_FALSE(rig.console().showUpdates());
    EXPECT_EQ(sheet(rig), nullptr);
}

TEST(UpdateSheet, OpensOnlyWebDownloadLinksInTheBrowser)
{
    struct Row
    {
        QByteArray url;
        bool opened;
    };
    // The rejected rows differ in kind: a scheme that is not for the web, a bare path with no
    // scheme, and a web scheme with no host. Checking the scheme alone would let the last one
    // through.
    const Row rows[] = {
        {"https://example.com/QuorPPT-4.2.0.dmg", true},
        {"http://example.com/g.apk", true},
        {"file:///Applications/Calculator.app", false}, // would launch a program on this Mac
        {"/tmp/QuorPPT.dmg", false},
        {"https:///no-host", false},
    };
    ConsoleRig rig;
    openSheet(rig);
    for (const Row &row : rows) {
        // Both entries carry the same link, so the application's key and the glasses' key must
        // apply the same rule.
        const QByteArray entry = R"({"version":"9.9.9","url":")" + row.url + R"("})";
        rig.serveManifest(manifest(entry, entry));
        // The rig gathers opened links over its whole life; without this, an accepted row would
        // spill into the next one.
        rig.openedUrls.clear();
        checkAgain(rig);
        rig.click(sheetButton(sheet(rig), QStringLiteral("下载 Mac 新版")));
        rig.click(sheetButton(sheet(rig), QStringLiteral("下载 APK")));
        // Two clicks give two identical links for an accepted row and none for a refused one.
        const QList<QUrl> expected = row.opened ? QList<QUrl>{QUrl(row.url), QUrl(row.url)} : QList<QUrl>{};
        EXPECT_EQ(rig.openedUrls, expected) << row.url.toStdString();
    }
}

TEST(UpdateSheet, TheInstallKeyWaitsWhileInstallingAndTheDownloadStaysUsable)
{
    ConsoleRig rig;
    // The window's own check, which found no manifest, ends first: while it runs, a check
    // of the test's own would do nothing.
    ASSERT_TRUE(rig.finishUpdateCheck());
    // The answer is held back until release() is called, which keeps the install in its download
    // step for as long as the checks below need.
    rig.updateServer.setResponse("/g.apk", FakeHttpServer::Response(404).untilReleased());
    rig.serveManifest(manifest({}, R"({"version":"4.2.0","url":")" + rig.updateServer.url("/g.apk").toEncoded() +
                                       R"(","sha256":")" + QByteArray(64, '0') + R"("})"));
    rig.updates.check();
    openSheet(rig);

    rig.click(sheetButton(sheet(rig), QStringLiteral("用 ADB 装到眼镜")));
    ASSERT_TRUE(rig.updates.installing());
    // Found by its busy title: the same key renames itself and is disabled, so a second install
    // cannot be started from it.
    QAbstractButton *busy = sheetButton(sheet(rig), QStringLiteral("正在装…"));
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isEnabled());
    EXPECT_EQ(textOf(rig, QStringLiteral("updateStatus")), QStringLiteral("正在下载眼镜 APK…"));
    rig.click(sheetButton(sheet(rig), QStringLiteral("下载 APK")));
    // Exactly one link: the install key fetches the file itself and opens nothing in the browser.
    EXPECT_EQ(rig.openedUrls, QList<QUrl>{rig.updateServer.url("/g.apk")});

    rig.updateServer.release("/g.apk");
    // The download's end goes through the center's worker queue, in virtual time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // qWaitFor handles Qt's events in real time but knows nothing of the virtual loop, so
            // the condition has to run that loop on each try.
            rig.loop.runUntilIdle();
            return !rig.updates.installing();
        },
        RealTimeBounds::hangMilliseconds));
    rig.settle();
    EXPECT_TRUE(sheetButton(sheet(rig), QStringLiteral("用 ADB 装到眼镜"))->isEnabled());
    // The error page does not match the manifest's digest: the center's failure text shows.
    EXPECT_EQ(textOf(rig, QStringLiteral("updateStatus")), rig.updates.statusLine());
    // Guards the comparison above, which would also hold if both texts were still stuck on the
    // download message.
    EXPECT_NE(rig.updates.statusLine(), QStringLiteral("正在下载眼镜 APK…"));
}
