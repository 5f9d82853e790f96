/*
 * Plays short rehearsals into the analytics object and checks its getters and the Markdown report
 * it exports. A test sets title, page count and target with reset(), feeds visits and one-second
 * ticks, then compares the whole report or single lines of it. Report time and time zone are
 * fixed, so the expected text does not depend on the machine. Checks of single lines rely on the
 * report's fixed order of lines.
 */
#include "RehearsalAnalytics.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <time.h>

namespace {

// 09:02:03 in Shanghai.
const QDateTime reportTime(QDate(2024, 3, 5), QTime(1, 2, 3), Qt::UTC);

class RehearsalAnalyticsTest : public ::testing::Test
{
protected:
    // The report's time is local: the suite sets its zone, and gives the next suite back the
    // zone it found.
    static void SetUpTestSuite()
    {
        // An unset TZ leaves previousZone empty, which is not the same as a TZ set to an empty
        // text: teardown unsets the first and restores the second.
        if (qEnvironmentVariableIsSet("TZ"))
            previousZone = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    static void TearDownTestSuite()
    {
        if (previousZone)
            qputenv("TZ", *previousZone);
        else
            qunsetenv("TZ");
        // If the suite runs again in the same process, a value kept from the first run must not
        // pass for the zone found by the second.
        previousZone.reset();
        tzset();
    }
    static inline std::optional<QByteArray> previousZone;

    static void dwell(RehearsalAnalytics &analytics, qint64 page, qint64 seconds, qint64 pageCount = 0)
    {
        // One tick stands for one second on the page. A pageCount of 0 leaves the count from
        // reset() as it is, since a tick does not lower it.
        for (qint64 i = 0; i < seconds; ++i)
            analytics.recordTick(page, pageCount);
    }

    static QStringList reportLines(const RehearsalAnalytics &analytics)
    {
        return analytics.exportMarkdown(reportTime).split(u'\n');
    }

    // The table rows of the report, without its two header lines.
    static QStringList tableRows(const RehearsalAnalytics &analytics)
    {
        QStringList rows;
        for (const QString &line : reportLines(analytics))
            if (line.startsWith(u"| 第 ") || line.startsWith(u"| -- "))
                rows << line;
        return rows;
    }
};

} // namespace

TEST_F(RehearsalAnalyticsTest, AFreshObjectReportsThePlaceholderRow)
{
    // No reset() first: the defaults are a placeholder title and a 30 minute target, and with no
    // page spoken the average prints as 00:00.
    const RehearsalAnalytics analytics;
    EXPECT_EQ(analytics.exportMarkdown(reportTime),
              QStringLiteral("# 奎若 PPT 彩排逐页耗时复盘报告\n"
                             "\n"
                             "- **文稿名称**：未命名演示\n"
                             "- **生成时间**：2024-03-05 09:02:03\n"
                             "- **目标时长**：30 分钟（30:00）\n"
                             "- **实际用时**：00:00（结余 -30:00）\n"
                             "- **已讲页数**：0 / 0 页（单页均耗时 00:00）\n"
                             "\n"
                             "| 页码 | 停留时长 | 进入次数 | 耗时占比条 | 状态建议 |\n"
                             "| :---: | :---: | :---: | :--- | :--- |\n"
                             "| -- | 00:00 | 0 | (暂无数据) | 等待放映记录 |\n"
                             "\n"
                             "---\n"
                             "*由 奎若PPT提词翻页器 v4.1 自动生成*"));
}

TEST_F(RehearsalAnalyticsTest, ReportsARehearsalWithItsPacingWarning)
{
    RehearsalAnalytics analytics;
    analytics.reset(QStringLiteral("Demo"), 3, 1);
    analytics.recordVisit(1);
    dwell(analytics, 1, 40, 3);
    analytics.recordVisit(2);
    dwell(analytics, 2, 200, 3);
    // A visit adds to the entries but adds no time. The total stays 40 + 200 = 240 seconds: 180
    // over the one-minute target, and 120 on average for the two spoken pages.
    analytics.recordVisit(2);
    EXPECT_EQ(analytics.totalSeconds(), 240);
    EXPECT_EQ(analytics.overtimePages(), QList<qint64>{2});
    // The longest page fills 16 blocks and the others are measured against it: 40 / 200 * 16 = 3.2
    // gives 3 blocks.
    EXPECT_EQ(analytics.exportMarkdown(reportTime),
              QStringLiteral("# 奎若 PPT 彩排逐页耗时复盘报告\n"
                             "\n"
                             "- **文稿名称**：Demo\n"
                             "- **生成时间**：2024-03-05 09:02:03\n"
                             "- **目标时长**：1 分钟（01:00）\n"
                             "- **实际用时**：04:00（超出目标 +03:00）\n"
                             "- **已讲页数**：2 / 3 页（单页均耗时 02:00）\n"
                             "\n"
                             "> **节奏预警**：以下页面停留超过 3 分钟，建议精简案例或拆分页面：第 2 页\n"
                             "\n"
                             "| 页码 | 停留时长 | 进入次数 | 耗时占比条 | 状态建议 |\n"
                             "| :---: | :---: | :---: | :--- | :--- |\n"
                             "| 第 1 页 | 00:40 | 1 | `███` | 节奏正常 |\n"
                             "| 第 2 页 | 03:20 | 2 | `████████████████` | ⚠️ 超时 (≥3分) |\n"
                             "| 第 3 页 | 00:00 | 0 | `` | 未讲 / 跳过 |\n"
                             "\n"
                             "---\n"
                             "*由 奎若PPT提词翻页器 v4.1 自动生成*"));
}

TEST_F(RehearsalAnalyticsTest, StatusAndBarAtTheirBoundaries)
{
    struct Page { qint64 dwell; qint64 visits; const char *row; };
    // Page 1 sets the scale with 600 seconds for 16 blocks. Fractions are dropped, so 599 seconds
    // (15.97) gets 15 blocks, but a page with a single second still gets one. A visited page
    // counts as quick up to 10 seconds and as normal from 11; the overtime mark starts at exactly
    // 180.
    const Page pages[] = {
        {600, 1, "| 第 1 页 | 10:00 | 1 | `████████████████` | ⚠️ 超时 (≥3分) |"},
        {1, 0, "| 第 2 页 | 00:01 | 0 | `█` | 节奏正常 |"},
        {10, 1, "| 第 3 页 | 00:10 | 1 | `█` | 快速过页 |"},
        {11, 1, "| 第 4 页 | 00:11 | 1 | `█` | 节奏正常 |"},
        {179, 3, "| 第 5 页 | 02:59 | 3 | `████` | 节奏正常 |"},
        {180, 1, "| 第 6 页 | 03:00 | 1 | `████` | ⚠️ 超时 (≥3分) |"},
        {599, 1, "| 第 7 页 | 09:59 | 1 | `███████████████` | ⚠️ 超时 (≥3分) |"},
        {0, 2, "| 第 8 页 | 00:00 | 2 | `` | 快速过页 |"},
        {0, 0, "| 第 9 页 | 00:00 | 0 | `` | 未讲 / 跳过 |"},
    };
    RehearsalAnalytics analytics;
    analytics.reset(QStringLiteral("边界"), 9, 60);
    QStringList expected;
    for (qint64 page = 1; page <= 9; ++page) {
        const Page &p = pages[page - 1];
        dwell(analytics, page, p.dwell);
        for (qint64 i = 0; i < p.visits; ++i)
            analytics.recordVisit(page);
        expected << QString::fromUtf8(p.row);
    }
    EXPECT_EQ(tableRows(analytics), expected);
    EXPECT_EQ(analytics.overtimePages(), (QList<qint64>{1, 6, 7}));
    EXPECT_EQ(reportLines(analytics)[8],
              QStringLiteral("> **节奏预警**：以下页面停留超过 3 分钟，建议精简案例或拆分页面：第 1 页、第 6 页、第 7 页"));
    // 1580 seconds over 7 spoken pages, 2020 seconds short of the hour.
    EXPECT_EQ(reportLines(analytics)[5], QStringLiteral("- **实际用时**：26:20（结余 -33:40）"));
    // 1580 / 7 = 225.7 is cut to 225 seconds, 03:45. Page 8 was entered twice but has no time, so
    // it is not among the spoken pages.
    EXPECT_EQ(reportLines(analytics)[6], QStringLiteral("- **已讲页数**：7 / 9 页（单页均耗时 03:45）"));
}

TEST_F(RehearsalAnalyticsTest, SummaryTimesAtTheirBoundaries)
{
    RehearsalAnalytics onTarget;
    onTarget.reset(QStringLiteral("t"), 1, 1);
    dwell(onTarget, 1, 60);
    // Using exactly the target already reads as over it, by +00:00, not as time left.
    EXPECT_EQ(reportLines(onTarget)[5], QStringLiteral("- **实际用时**：01:00（超出目标 +00:00）"));

    RehearsalAnalytics longTalk;
    longTalk.reset(QStringLiteral("t"), 1, 125);
    // Minutes do not roll over into hours: these 7559 seconds print as 125:59.
    dwell(longTalk, 1, 125 * 60 + 59);
    EXPECT_EQ(reportLines(longTalk)[4], QStringLiteral("- **目标时长**：125 分钟（125:00）"));
    EXPECT_EQ(reportLines(longTalk)[5], QStringLiteral("- **实际用时**：125:59（超出目标 +00:59）"));
}

TEST_F(RehearsalAnalyticsTest, ATargetKeepsToWhatItsSecondsCanHold)
{
    // The largest target whose seconds fit 64 bits; above it the seconds would overflow.
    constexpr qint64 largest = std::numeric_limits<qint64>::max() / 60;
    RehearsalAnalytics analytics;
    for (const qint64 minutes : {largest + 1, std::numeric_limits<qint64>::max()}) {
        analytics.reset(QStringLiteral("t"), 1, minutes);
        EXPECT_EQ(analytics.targetMinutes(), largest) << minutes;
        // Puts another target in between, so the next check sees what configure() itself stores
        // and not the value left by reset().
        analytics.configure(QStringLiteral("t"), 1, 30);
        analytics.configure(QStringLiteral("t"), 1, minutes);
        EXPECT_EQ(analytics.targetMinutes(), largest) << minutes;
    }
    analytics.reset(QStringLiteral("t"), 1, largest);
    dwell(analytics, 1, 61);
    EXPECT_EQ(reportLines(analytics)[4],
              QStringLiteral("- **目标时长**：153722867280912930 分钟（153722867280912930:00）"));
    EXPECT_EQ(reportLines(analytics)[5], QStringLiteral("- **实际用时**：01:01（结余 -153722867280912928:59）"));
}

TEST_F(RehearsalAnalyticsTest, RecordingKeepsPagesAndSettingsInRange)
{
    RehearsalAnalytics analytics;
    analytics.reset(QStringLiteral("A"), -4, 0);
    EXPECT_EQ(analytics.totalPages(), 0);
    EXPECT_EQ(analytics.targetMinutes(), 1);

    analytics.recordVisit(0);
    analytics.recordVisit(-1);
    // Page 0 is not recorded, but the page count that comes with the tick is still taken over.
    analytics.recordTick(0, 2);
    EXPECT_TRUE(analytics.visits().isEmpty());
    EXPECT_TRUE(analytics.dwellSeconds().isEmpty());
    EXPECT_EQ(analytics.totalPages(), 2);

    // A page past the count widens the table to it.
    analytics.recordTick(7, 5);
    EXPECT_EQ(analytics.totalPages(), 5);
    // The page count stays at 5 while the table runs to page 7, the highest page recorded; page 6
    // gets an empty row.
    EXPECT_EQ(tableRows(analytics).size(), 7);
    EXPECT_EQ(tableRows(analytics)[5], QStringLiteral("| 第 6 页 | 00:00 | 0 | `` | 未讲 / 跳过 |"));

    // configure() works in the middle of a rehearsal: an empty title and a count below the present
    // 5 change nothing, a target below 1 becomes 1, and recorded times stay.
    analytics.configure(QString(), 3, -2);
    EXPECT_EQ(analytics.deckTitle(), QStringLiteral("A"));
    EXPECT_EQ(analytics.totalPages(), 5);
    EXPECT_EQ(analytics.targetMinutes(), 1);
    EXPECT_EQ(analytics.dwellSeconds(), (QMap<qint64, qint64>{{7, 1}}));
    analytics.configure(QStringLiteral("B"), 8, 20);
    EXPECT_EQ(analytics.deckTitle(), QStringLiteral("B"));
    EXPECT_EQ(analytics.totalPages(), 8);
    EXPECT_EQ(analytics.targetMinutes(), 20);

    // reset() takes what configure() passes over: the empty title and the smaller count replace
    // the old ones, and the recorded times go. An empty title set this way prints as nothing, not
    // as the placeholder.
    analytics.reset(QString(), 2, 45);
    EXPECT_EQ(analytics.deckTitle(), QString());
    EXPECT_EQ(analytics.totalPages(), 2);
    EXPECT_TRUE(analytics.dwellSeconds().isEmpty());
    EXPECT_EQ(reportLines(analytics)[2], QStringLiteral("- **文稿名称**："));
}

TEST_F(RehearsalAnalyticsTest, TheTitleShowsAsPlainTextOnItsOwnLine)
{
    struct Row
    {
        QString title;
        QString shown;
    };
    // Marks that can start formatting, HTML, an entity or a table cell within a line are escaped.
    // Marks such as #, - and + stay, as Markdown gives them a meaning only at the start of a line
    // and the title follows a label.
    const Row rows[] = {
        {QStringLiteral("年终汇报[终版](1).pptx"), QStringLiteral(R"(年终汇报\[终版\](1).pptx)")},
        {QStringLiteral("*草稿*"), QStringLiteral(R"(\*草稿\*)")},
        {QStringLiteral("__v2__ `x` ~~旧~~"), QStringLiteral(R"(\_\_v2\_\_ \`x\` \~\~旧\~\~)")},
        {QStringLiteral("<b>A&amp;B</b> | C \\"), QStringLiteral(R"(\<b>A\&amp;B\</b> \| C \\)")},
        {QStringLiteral("![图](x)"), QStringLiteral(R"(!\[图\](x))")},
        // Line breaks of any kind become one space each run.
        {QStringLiteral("第一行\n第二行\r\n\r\n第三行\r第四行\u2028第五行"), QStringLiteral("第一行 第二行 第三行 第四行 第五行")},
        {QStringLiteral("季度回顾 #3 - 2.0 + 1. 终稿"), QStringLiteral("季度回顾 #3 - 2.0 + 1. 终稿")},
    };
    for (const Row &row : rows) {
        RehearsalAnalytics analytics;
        analytics.reset(row.title, 1, 30);
        const QStringList lines = reportLines(analytics);
        EXPECT_EQ(lines[2], QStringLiteral("- **文稿名称**：") + row.shown) << row.title.toStdString();
        // The report time still being on the next line shows that the title did not spill over.
        EXPECT_TRUE(lines[3].startsWith(QStringLiteral("- **生成时间**："))) << row.title.toStdString();
        EXPECT_EQ(analytics.deckTitle(), row.title); // only the report escapes it
    }
}
