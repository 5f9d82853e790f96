// A rehearsal recorded as the coordinator records one (resets and settings with any target,
// entries and seconds on pages of a deck), then its report.
//
// Input: operations of one byte each, with their arguments: a reset or a setting takes a
// title (up to a 0 byte), a page count (2 bytes) and target minutes (8 bytes); an entry a
// page (2 bytes); a second a page and a page count (2 bytes each).

#include "FuzzSupport.h"
#include "RehearsalAnalytics.h"

#include <QStringList>
#include <optional>

namespace {

const QDateTime reportTime(QDate(2024, 3, 5), QTime(1, 2, 3), Qt::UTC);

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

// The title as a Markdown reader shows it: a backslash before ASCII punctuation stands for
// that character. Absent when a character that would start a link, emphasis, code, HTML or an
// entity stands unescaped, or a line break is left.
std::optional<QString> shownTitle(const QString &line)
{
    static const QString special = QStringLiteral("\\`*_[]<&~|");
    QString shown;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < line.size() && isAsciiPunctuation(line[i + 1])) {
            shown += line[++i];
            continue;
        }
        if (special.contains(c) || isLineBreak(c))
            return std::nullopt;
        shown += c;
    }
    return shown;
}

// What the report should show of a title: each run of line breaks one space.
QString onOneLine(const QString &title)
{
    QString line;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (!isLineBreak(title[i])) {
            line += title[i];
        } else if (i == 0 || !isLineBreak(title[i - 1])) {
            line += u' ';
        }
    }
    return line;
}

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
    const QString head = QStringLiteral("# 奎若 PPT 彩排逐页耗时复盘报告\n\n- **文稿名称**：");
    FUZZ_CHECK(report.startsWith(head));
    // The title on one line, reading back as itself; then the summary, the warning, one row a page.
    QStringList lines = report.mid(head.size()).split(u'\n');
    FUZZ_CHECK(shownTitle(lines.takeFirst()) == onOneLine(analytics.deckTitle()));
    FUZZ_CHECK(lines.size() >= 1 && lines[0].startsWith(QStringLiteral("- **生成时间**：")));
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
