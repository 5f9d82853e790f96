#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// How long each page stayed up and how often it was entered while the talk timer ran, and
// the rehearsal report in Markdown. One instance lives for the whole run, on the main thread.
class RehearsalAnalytics final
{
public:
    // Dwell from which a page counts as overtime.
    static constexpr qint64 overtimeThresholdSec = 180;

    RehearsalAnalytics() = default;
    RehearsalAnalytics(const RehearsalAnalytics &) = delete;
    RehearsalAnalytics &operator=(const RehearsalAnalytics &) = delete;

    // Starts a new rehearsal: everything recorded is dropped.
    void reset(const QString &deckTitle, qint64 totalPages, qint64 targetMinutes);
    // Takes a new setting and keeps what was recorded; an empty title keeps the old one and
    // the page count never shrinks.
    void configure(const QString &deckTitle, qint64 totalPages, qint64 targetMinutes);

    void recordVisit(qint64 page);
    // One second of dwell on `page`; `pageCount` is the deck's count at that moment.
    void recordTick(qint64 page, qint64 pageCount);

    qint64 totalSeconds() const;
    QList<qint64> overtimePages() const;

    // The report, dated `reportTime` in the user's time zone. The title shows as plain text
    // on its own line, whatever Markdown or line breaks it holds.
    QString exportMarkdown(const QDateTime &reportTime) const;

    const QString &deckTitle() const { return deckTitle_; }
    qint64 totalPages() const { return totalPages_; }
    qint64 targetMinutes() const { return targetMinutes_; }
    const QMap<qint64, qint64> &dwellSeconds() const { return dwellSeconds_; }
    const QMap<qint64, qint64> &visits() const { return visits_; }

private:
    QString deckTitle_ = QStringLiteral("未命名演示");
    qint64 totalPages_ = 0;
    qint64 targetMinutes_ = 30;
    QMap<qint64, qint64> dwellSeconds_;
    QMap<qint64, qint64> visits_;
};
