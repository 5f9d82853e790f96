/*
 * Exports rehearsal reports with neither glasses nor a deck and checks the files, what gets opened
 * and the log. Report names come from the rig's wall clock, which the test moves by hand.
 */
#include "support/Rigs/CoordinatorRig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(AppDelegateExport, ExportsInDifferentSecondsLieSideBySideInTheReportFolder)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    rig.app->vm().onExportRehearsalReport();
    // One second more turns 143005 in the name into 143006.
    rig.wallTime = rig.wallTime.addSecs(1);
    rig.app->vm().onExportRehearsalReport(); // the folder exists by now
    const QDir folder(rig.home.filePath(QStringLiteral("Documents/奎若彩排复盘")));
    // The exact list also shows that the second export left the first file in place. entryList
    // sorts by name by default, so the order is fixed.
    EXPECT_EQ(folder.entryList(QDir::Files),
              (QStringList{QStringLiteral("rehearsal-20261217-143005.md"), QStringLiteral("rehearsal-20261217-143006.md")}));
    EXPECT_EQ(rig.opened.size(), 2);
    QFile report(folder.filePath(QStringLiteral("rehearsal-20261217-143006.md")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("# 奎若 PPT 彩排逐页耗时复盘报告\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("- **生成时间**：2026-12-17 14:30:06")));
    EXPECT_TRUE(text.contains(QStringLiteral("- **目标时长**：45 分钟（45:00）")));
}

TEST(AppDelegateExport, AFolderThatCannotBeMadeIsLoggedWithTheSystemsReasonAndOpensNothing)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    // A file where the documents folder should be: no folder can be made inside it.
    QFile blocker(rig.home.filePath(QStringLiteral("Documents")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.launch();
    rig.app->vm().onExportRehearsalReport();
    const QStringList failures = rig.logMessages().filter(QStringLiteral("导出彩排复盘报告失败："));
    ASSERT_EQ(failures.size(), 1);
    // The wording of the reason depends on the system, so the test only asks that some text
    // follows the prefix.
    EXPECT_GT(failures.front().size(), QStringLiteral("导出彩排复盘报告失败：").size());
    EXPECT_TRUE(rig.opened.isEmpty());
}
