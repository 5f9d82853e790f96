#pragma once

#include "Scheduler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The phone console from any network: opens a room on the relay server, publishes the phone
// link to the relay's own page for that room, then polls the relay for the commands the phone
// posted there, sending the presenter state along with every poll. A plain HTTPS client; it
// never accepts connections.
//
// Threads: start and stop run on the main thread; requests, answers, retries and polls run
// on the relay's own queue; every callback is delivered on the main thread. A restart makes a
// new generation: whatever belongs to an earlier one (an answer, a retry, a poll, a command
// not yet delivered) is dropped.
class RelayClient final : public std::enable_shared_from_this<RelayClient>
{
public:
    // One GET's outcome.
    struct Answer
    {
        // Absent when no HTTP response came; `transportError` then says why.
        std::optional<int> status;
        QByteArray body;
        QString transportError;
    };
    using AnswerHandler = std::function<void(const Answer &answer)>;

    // URL loading as the relay uses it, only ever on the relay's queue: requests are made
    // there and their answers come back there.
    class Session
    {
    public:
        virtual ~Session() = default;
        // `timeout`: seconds the request may go without progress; 0 for the session's own.
        virtual void get(const QUrl &url, double timeout, AnswerHandler done) = 0;
        // Drops every request under way; their handlers are never called.
        virtual void cancelAll() = 0;
    };

    // The presenter state sent with a poll: every value as text.
    using Status = QMap<QString, QString>;

    struct Room
    {
        QString room;
        QString key;
    };
    struct Command
    {
        QString name;
        qint64 number = 0;
        QString text;
        bool operator==(const Command &) const = default;
    };
    struct PollAnswer
    {
        std::optional<qint64> cursor;
        QList<Command> commands;
    };

    static constexpr const char *queueLabel = "com.quor.mivodrane.relay";
    // The session's limits: without progress, and for a whole exchange.
    static constexpr double requestTimeout = 8;
    static constexpr double resourceTimeout = 20;
    static constexpr double pollTimeout = 10;
    // Between polls; after failed polls in a row, twice as long for each failure past the
    // first, up to the longest: a relay that is down is not asked four times a second.
    static constexpr double pollInterval = 0.25;
    static constexpr double longestPollInterval = 10;
    // An answer past this size is dropped, unread when it says its length: nothing the relay
    // says is that long.
    static constexpr qint64 answerSizeLimit = 1024 * 1024;
    // A relay that sends us round in circles gives up after this many.
    static constexpr int maxRedirects = 3;

    // Seconds before the next poll after `failures` failed ones in a row.
    static double pollDelay(int failures);

    // "https://" and the relay host this build was made for.
    static QString defaultOrigin();
    // This machine's URL loading, used on the queue it is handed to. `extraAuthorities`:
    // certificates trusted besides the system's (a test's own relay).
    static std::shared_ptr<Session> makeSession(const QList<QSslCertificate> &extraAuthorities = {});

    // main: where the callbacks go. queue: the relay's own, where `session` is used.
    // origin: scheme, host and port of the relay server.
    static std::shared_ptr<RelayClient> create(Scheduler &main, Scheduler &queue,
                                               std::shared_ptr<Session> session,
                                               const QString &origin = defaultOrigin());
    RelayClient(const RelayClient &) = delete;
    RelayClient &operator=(const RelayClient &) = delete;

    // Main thread. Closes whatever is open and opens a new room, retrying until it opens.
    void start();
    // Main thread. Closes the room and stops retrying; the link goes absent.
    void stop();

    // Set on the main thread before `start`. The three callbacks run on the main thread.
    std::function<void(const std::optional<QUrl> &link)> onLink;
    std::function<void(const QString &text)> onState;
    std::function<void(const QString &name, qint64 number, const QString &text)> onCommand;
    // Called on the relay's queue once per poll; must answer at once, never waiting on the
    // main thread.
    std::function<Status()> status;

    QUrl openUrl() const;
    QUrl pollUrl(const Room &room, qint64 cursor, const Status &state) const;
    // The relay's phone page for a room, which carries room and key in its fragment;
    // absent when that makes no valid URL.
    std::optional<QUrl> phoneLink(const Room &room) const;

    // A successful opening: status 200 and an object with non-empty texts "room" and "key".
    static std::optional<Room> parseOpenAnswer(const Answer &answer);
    // An object whose "cmds" is an array of objects, and its integer "cursor" if it has one;
    // absent for any other body. Commands of unknown kinds are left out.
    static std::optional<PollAnswer> parsePollAnswer(const QByteArray &body);
    static std::optional<Command> parseCommand(const QJsonObject &command);

private:
    RelayClient(Scheduler &main, Scheduler &queue, std::shared_ptr<Session> session, const QString &origin);

    bool isGeneration(quint64 generation) const;
    bool isWanted(quint64 generation) const;
    void openRoom(quint64 generation);
    void sendOpen(quint64 generation);
    void handleOpenAnswer(quint64 generation, const Answer &answer);
    void poll(quint64 generation);
    void handlePollAnswer(quint64 generation, const Answer &answer);
    // Runs `step` on the relay's queue after `delay` seconds, unless a restart comes first.
    void scheduleStep(quint64 generation, double delay, void (RelayClient::*step)(quint64));
    // Runs `call` on the main thread, unless a restart comes first.
    void deliver(quint64 generation, std::function<void(RelayClient &)> call);

    Scheduler &main_;
    Scheduler &queue_;
    const std::shared_ptr<Session> session_;
    const QString origin_;
    const QString base_;

    // Shared by the main thread and the relay's queue; held for single reads and writes,
    // never across a callback, a request or the status provider.
    mutable std::mutex lock_;
    QString room_;
    QString key_;
    qint64 cursor_ = 0;
    bool running_ = false;
    int retryCount_ = 0;
    // Polls that failed in a row.
    int pollFailures_ = 0;
    bool wantRunning_ = false;
    // Raised by every stop: steps and answers carry the one they began in.
    quint64 generation_ = 0;
    // The one waiting step: a retried opening or the next poll.
    TimerHandle pending_;
};
