/*
 * Collects talk timings one event at a time and turns them into a Markdown report on demand.
 * recordVisit and recordTick fill two maps keyed by page number, one of entries and one of
 * seconds; reset empties both, while configure changes only the title, page count and target.
 * exportMarkdown reads that state without changing it and works out totals, average, overtime list
 * and table rows afresh at each call. The helpers in the unnamed namespace turn seconds, the title
 * and a page's figures into text for it.
 */
#include "RehearsalAnalytics.h"

#include <algorithm>
#include <limits>

namespace {

// At least 1, and no more than a target whose seconds fit 64 bits.
qint64 clampedTarget(qint64 minutes)
{
    return std::clamp<qint64>(minutes, 1, std::numeric_limits<qint64>::max() / 60);
}

// "%02d:%02d" of minutes and seconds; minutes grow past two digits as needed.
QString minutesAndSeconds(qint64 seconds)
{
    // A negative count shows as 00:00; 6125 seconds show as 102:05.
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Outside text as plain text on one line of the report: every line break run becomes one
// space, and each character that could open a link, emphasis, code, HTML or an entity is
// escaped. Block marks (#, -, 1.) mean nothing past the line's start, so they stay.
QString markdownText(const QString &text)
{
    // The backslash is in the set too, so one already in the text cannot swallow the backslash
    // added before the next character.
    static const QString special = QStringLiteral("\\`*_[]<&~|");
    QString escaped;
    escaped.reserve(text.size() + text.size() / 4);
    bool inBreak = false;
    for (const QChar c : text) {
        // CR and LF both match, and inBreak keeps the second from adding another space: A, CR, LF,
        // LF, B becomes "A B".
        const bool lineBreak = c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
                               c == QChar(0x2028) || c == QChar(0x2029);
        if (lineBreak) {
            if (!inBreak)
                escaped += u' ';
            inBreak = true;
            continue;
        }
        inBreak = false;
        if (special.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// The order of the tests decides. A page entered but without a full second has a dwell of 0 and
// already counts as rushed, which leaves the skipped label to pages with neither visit nor dwell.
// After a visit, 10 seconds is rushed and 11 is normal.
QString status(qint64 dwell, qint64 visits)
{
    if (dwell >= RehearsalAnalytics::overtimeThresholdSec)
        return QStringLiteral("⚠️ 超时 (≥3分)");
    if (visits > 0 && dwell < 11)
        return QStringLiteral("快速过页");
    if (dwell == 0 && visits == 0)
        return QStringLiteral("未讲 / 跳过");
    return QStringLiteral("节奏正常");
}

} // namespace

void RehearsalAnalytics::reset(const QString &deckTitle, qint64 totalPages, qint64 targetMinutes)
{
    deckTitle_ = deckTitle;
    // The other methods only raise this count, so starting at zero or more keeps it from going
    // negative.
    totalPages_ = std::max<qint64>(totalPages, 0);
    targetMinutes_ = clampedTarget(targetMinutes);
    dwellSeconds_.clear();
    visits_.clear();
}

void RehearsalAnalytics::configure(const QString &deckTitle, qint64 totalPages, qint64 targetMinutes)
{
    if (!deckTitle.isEmpty())
        deckTitle_ = deckTitle;
    totalPages_ = std::max(totalPages_, totalPages);
    // Unlike the page count, the target may also go down; recorded seconds are compared with it
    // only at export.
    targetMinutes_ = clampedTarget(targetMinutes);
}

void RehearsalAnalytics::recordVisit(qint64 page)
{
    // Pages count from 1, as the report's rows do; a lower number is dropped.
    if (page >= 1)
        ++visits_[page];
}

void RehearsalAnalytics::recordTick(qint64 page, qint64 pageCount)
{
    // The count is raised even when the page itself is below 1 and its second is dropped.
    totalPages_ = std::max(totalPages_, pageCount);
    if (page >= 1)
        ++dwellSeconds_[page];
}

qint64 RehearsalAnalytics::totalSeconds() const
{
    qint64 total = 0;
    for (const qint64 dwell : dwellSeconds_)
        total += dwell;
    return total;
}

QList<qint64> RehearsalAnalytics::overtimePages() const
{
    QList<qint64> pages;
    // QMap iterates in key order, so the pages come out ascending.
    for (auto it = dwellSeconds_.cbegin(); it != dwellSeconds_.cend(); ++it)
        if (it.value() >= overtimeThresholdSec)
            pages.append(it.key());
    return pages;
}

QString RehearsalAnalytics::exportMarkdown(const QDateTime &reportTime) const
{
    const qint64 total = totalSeconds();
    const qint64 target = targetMinutes_ * 60;
    // With a target of 1800 seconds, a total of 1500 gives "-05:00" and 1860 gives "+01:00"; an
    // exact match falls to the second form as "+00:00".
    const QString delta = total < target ? QStringLiteral("结余 -") + minutesAndSeconds(target - total)
                                         : QStringLiteral("超出目标 +") + minutesAndSeconds(total - target);
    // A page with dwell beyond the known page count still gets its row.
    const qint64 rows = std::max(totalPages_, dwellSeconds_.isEmpty() ? 0 : dwellSeconds_.lastKey());
    qint64 spokenPages = 0;
    qint64 longestDwell = 0;
    for (const qint64 dwell : dwellSeconds_) {
        if (dwell > 0)
            ++spokenPages;
        longestDwell = std::max(longestDwell, dwell);
    }
    // With no dwell recorded this is the divisor's floor, as is the 1 in the average below.
    longestDwell = std::max<qint64>(longestDwell, 1);
    const qint64 average = total / std::max<qint64>(spokenPages, 1);

    QStringList lines;
    // The title is joined with + and not put in through arg(), so a "%1" inside it stays as
    // written.
    lines << QStringLiteral("# 奎若 PPT 彩排逐页耗时复盘报告") << QString()
          << QStringLiteral("- **文稿名称**：") + markdownText(deckTitle_)
          << QStringLiteral("- **生成时间**：") + reportTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
          << QStringLiteral("- **目标时长**：%1 分钟（%2）").arg(targetMinutes_).arg(minutesAndSeconds(target))
          << QStringLiteral("- **实际用时**：") + minutesAndSeconds(total) + QStringLiteral("（") + delta
                 + QStringLiteral("）")
          << QStringLiteral("- **已讲页数**：%1 / %2 页（单页均耗时 %3）")
                 .arg(spokenPages)
                 .arg(rows)
                 .arg(minutesAndSeconds(average))
          << QString();

    const QList<qint64> overtime = overtimePages();
    if (!overtime.isEmpty()) {
        QStringList pages;
        for (const qint64 page : overtime)
            pages << QStringLiteral("第 %1 页").arg(page);
        lines << QStringLiteral("> **节奏预警**：以下页面停留超过 3 分钟，建议精简案例或拆分页面：") + pages.join(u'、')
              << QString();
    }

    lines << QStringLiteral("| 页码 | 停留时长 | 进入次数 | 耗时占比条 | 状态建议 |")
          << QStringLiteral("| :---: | :---: | :---: | :--- | :--- |");
    // With no rows the loop below does not run, and this line keeps the table from being empty.
    if (rows == 0)
        lines << QStringLiteral("| -- | 00:00 | 0 | (暂无数据) | 等待放映记录 |");
    for (qint64 page = 1; page <= rows; ++page) {
        // value() gives 0 for a page without an entry, so skipped pages still show as rows.
        const qint64 dwell = dwellSeconds_.value(page);
        const qint64 entered = visits_.value(page);
        // Scaled so the longest page shows 16 blocks; any spoken page shows at least one.
        const qint64 blocks = dwell > 0 ? std::max<qint64>(dwell * 16 / longestDwell, 1) : 0;
        lines << QStringLiteral("| 第 %1 页 | %2 | %3 | `%4` | %5 |")
                     .arg(page)
                     .arg(minutesAndSeconds(dwell))
                     .arg(entered)
                     .arg(QString(blocks, QChar(0x2588)))
                     .arg(status(dwell, entered));
    }
    lines << QString() << QStringLiteral("---") << QStringLiteral("*由 奎若PPT提词翻页器 v4.1 自动生成*");
    return lines.join(u'\n');
}
