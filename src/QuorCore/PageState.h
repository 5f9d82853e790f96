#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the glasses are told about the deck. A plain value; the coordinator is its only writer.
struct PageState final
{
    PageState(qint64 page, qint64 total, qint64 animIndex, qint64 animCount, qint64 blank,
              qint64 scriptHidden, bool isPaused, bool isEnded)
        : page(page), total(total), animIndex(animIndex), animCount(animCount), blank(blank),
          scriptHidden(scriptHidden), isPaused(isPaused), isEnded(isEnded)
    {
    }

    qint64 page;         // 1-based; 0 when no deck is open
    qint64 total;        // 0 when no deck is open
    qint64 animIndex;
    qint64 animCount;
    qint64 blank;        // 1 while the audience screen is black
    qint64 scriptHidden; // 1 while the glasses' script is hidden
    bool isPaused;
    bool isEnded;

    // supportsPause and supportsEnd: whether the glasses announce the matching capability;
    // without it a paused or ended state goes out as a full frame.
    QByteArray encode(bool supportsPause, bool supportsEnd, bool running) const;
    // The inverse of encode, for the glasses' side and for tools.
    static std::optional<PageState> parse(const QString &frame);
    // Whether a presentation command may act in this state.
    bool permitsPresentationControl(const QString &command) const;

    friend bool operator==(const PageState &, const PageState &) = default;
};
