// A rehearsal recorded as the coordinator records one (resets and settings with any target,
// entries and seconds on pages of a deck), then its report.
//
// Input: operations of one byte each, with their arguments: a reset or a setting takes a
// title (up to a 0 byte), a page count (2 bytes) and target minutes (8 bytes); an entry a
// page (2 bytes); a second a page and a page count (2 bytes each).

#include "FuzzSupport.h"
#include "RehearsalAnalytics.h"

#include <QStringList>

namespace {

const QDateTime reportTime(QDate(2024, 3, 5), QTime(1, 2, 3), Qt::UTC);

// Page numbers and counts as a deck has them, and a little past either end: -4..251. The
// report has a row for every page up to the highest, so larger ones only make it slower.
qint64 pageOf(Fuzz::Input &input)
{
    return qint64(input.u16() % 256) - 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    RehearsalAnalytics analytics;
    while (!input.atEnd()) {
        const quint8 operation = input.byte() % 4;
        switch (operation) {
        case 0:
        case 1: {
            const bool reset = operation == 0;
            const QString title = Fuzz::anyText(input.piece('\0'));
            const qint64 pages = pageOf(input);
            const qint64 minutes = input.i64();
            if (reset)
                analytics.reset(title, pages, minutes);
            else
                analytics.configure(title, pages, minutes);
            FUZZ_CHECK(analytics.targetMinutes() >= 1 && analytics.totalPages() >= 0);
            break;
        }
        case 2:
            analytics.recordVisit(pageOf(input));
            break;
        case 3: {
            const qint64 page = pageOf(input);
            analytics.recordTick(page, pageOf(input));
            break;
        }
        }
    }

    const QString report = analytics.exportMarkdown(reportTime);
    const QString head = QStringLiteral("# 奎若 PPT 彩排逐页耗时复盘报告\n\n- **文稿名称**：") + analytics.deckTitle()
        + QStringLiteral("\n- **生成时间**：");
    FUZZ_CHECK(report.startsWith(head));
    // After the title, whatever lines it holds: the summary, the warning, one row a page.
    const QStringList lines = report.mid(head.size()).split(u'\n');
    const qint64 rows = std::max(analytics.totalPages(),
                                 analytics.dwellSeconds().isEmpty() ? 0 : analytics.dwellSeconds().lastKey());
    const qint64 warning = analytics.overtimePages().isEmpty() ? 0 : 2;
    FUZZ_CHECK(lines.size() == 5 + warning + 2 + std::max<qint64>(rows, 1) + 3);
    FUZZ_CHECK(lines[1] == QStringLiteral("- **目标时长**：%1 分钟（%2:00）").arg(analytics.targetMinutes()).arg(
                               analytics.targetMinutes(), 2, 10, QLatin1Char('0')));
    for (qint64 row = 0; row < rows; ++row) {
        const QString &line = lines[5 + warning + 2 + row];
        FUZZ_CHECK(line.startsWith(QStringLiteral("| 第 %1 页 | ").arg(row + 1)));
        FUZZ_CHECK(line.count(QChar(0x2588)) <= 16);
    }
    FUZZ_CHECK(lines.last() == QStringLiteral("*由 奎若PPT提词翻页器 v4.1 自动生成*"));
    return 0;
}
