#pragma once

#include "Presentation/PresentationController.h"
#include "Scheduler.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

// The deck the coordinator follows, and what was started for it: the page shield, the jump
// read-backs and retries waiting to run, the notes request in flight or to be made again,
// and how long its application has gone unanswered. All of it ends with the deck: the
// coordinator replaces the whole object when another deck appears, its timers are cancelled
// with it, and an answer that comes back later finds its deck gone.
struct FollowedDeck final
{
    // A running application that answers nothing for this long is taken as having no deck
    // any more; until then it is busy, and the deck stays as it was. Three sync ticks.
    static constexpr double unansweredGrace = 1.2;

    // Absent while no deck is followed.
    std::optional<PresentationController::OfficeApp> app;
    QString title;
    // Its file, where the application gives one; empty while it has not.
    QString file;

    // Until when page numbers read back from the application are ignored.
    std::optional<TimePoint> shieldUntil;
    // Read-backs of a jump and their retries, on the main thread.
    std::vector<TimerHandle> readBacks;
    // The page the jump being read back asked for; a step taken meanwhile starts there.
    std::optional<qint64> jumpTarget;
    // The notes request whose answer is awaited; any other answer is stale. A forced
    // request stays forced until its notes have gone to the glasses.
    struct NotesRequest
    {
        QUuid id;
        bool force = false;
    };
    std::optional<NotesRequest> notesRequest;
    // A notes read that failed is made again at the first sync tick from `at`; after each
    // further failure it waits twice as long, up to the longest wait.
    static constexpr double firstNotesRetryDelay = 1.0;
    static constexpr double longestNotesRetryDelay = 30.0;
    struct NotesRetry
    {
        TimePoint at;
        double delay = firstNotesRetryDelay;
        bool force = false;
    };
    std::optional<NotesRetry> notesRetry;
    // When the application, still running, first gave no snapshot in a row.
    std::optional<TimePoint> unansweredSince;
};
