#pragma once

// The bridge's queue half; only the bridge's own sources include this.

#include "Http/RawTcpConnection.h"
#include "ProcessRunner.h"
#include "WpsBridgeSecurity.h"
#include "WpsObjectModelBridge.h"

#include <QList>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

struct WpsAddinLocations;

// One request as the add-on sends it: method, normalised path, the query after it, headers
// (names as received, a later line replacing an earlier one of the same name) and the body.
struct WpsBridgeRequest
{
    QString method;
    QString path;
    QString query;
    QMap<QString, QString> headers;
    QString body;

    // Absent when the request line has fewer than two parts.
    static std::optional<WpsBridgeRequest> parse(const QString &raw);
    // True once the head has ended and as many body bytes as its Content-Length came.
    static bool isComplete(const QByteArray &received);
};

// What the bridge writes about the requests it answers. The add-on polls seven times a second
// and a web page can make a browser knock as often: each kind of request gets its first line
// in a quiet spell at once, then one line with the count each `interval` while more come. A
// kind is a route of the table, or a refusal by its status, whatever path it named; paths and
// methods reach the log cut short and without control characters. The console gets the first
// line of each spell, and the counts of refusals; the system log gets every line.
class WpsObjectModelBridge::RequestLog final
{
public:
    static constexpr double interval = 5.0;
    static constexpr qsizetype maxPathCharacters = 100;
    static constexpr qsizetype maxMethodCharacters = 16;

    // One request as it was answered. Its line is made only when it is written: a flood's
    // requests are counted, not described.
    struct Entry
    {
        QString kind;
        bool isRefusal = false;
        QString method;
        QString path;
        const char *status = nullptr;
        QString line() const;
    };
    // By a route of the table; OPTIONS answers any path, so it is one kind whatever the path.
    static Entry served(const QString &method, const QString &path);
    // By its status ("404"): a path no route takes, or a request the checks refused.
    static Entry refused(const char *status, const QString &method, const QString &path);
    // By its status, with no request line to name.
    static Entry unread(const char *status);

    struct Line
    {
        QString text;
        bool forConsole = false;
        bool operator==(const Line &) const = default;
    };
    // The lines to write now for one more request: its kind's first, or none while a spell
    // of it runs.
    QList<Line> note(const Entry &entry, TimePoint now);
    // The counts of the spells whose interval ended by `now`; a spell with nothing to count
    // ends quietly.
    QList<Line> flush(TimePoint now);
    // Every count still owed, whatever the time: the bridge is going.
    QList<Line> flushAll();
    // When the next interval ends; absent while every kind is quiet.
    std::optional<TimePoint> nextFlush() const;

private:
    struct Spell
    {
        TimePoint ends;
        int count = 0;
        bool isRefusal = false;
    };
    static Line countLine(const QString &kind, const Spell &spell);
    // The count of the interval that ended, or the spell's end when there is none.
    std::optional<Line> endInterval(std::map<QString, Spell>::iterator spell, TimePoint now);

    std::map<QString, Spell> spells_;
};

class WpsObjectModelBridge::Server final
{
public:
    // Connections being read or answered; the add-on keeps two at a time.
    static constexpr qsizetype maxConnections = 16;
    // Answered connections whose peer has yet to close.
    static constexpr qsizetype maxDrainingConnections = 64;
    // Connections the system queues before they are accepted: a burst of them waits there
    // instead of being refused until the client tries again a second later.
    static constexpr int listenBacklog = 1024;

    Server(Scheduler &queue, Scheduler &mainThread, WpsBridgeEnvironment environment,
           std::weak_ptr<WpsObjectModelBridge> owner);

    void startListener(quint16 port, bool allowEphemeralFallback);
    void cancelListener();
    // Closes the listener and every connection; before the queue stops.
    void teardown();
    // The command slot, written on the caller's thread under its lock.
    void enqueueCommand(qint64 sequence, const QString &command);
    // Empties the slot when it still holds the command of `sequence`.
    void withdrawCommand(qint64 sequence);

    // One request's whole reply, head and body.
    QByteArray routeHttp(const QString &raw);

    void registerWpsAddin(quint16 port);
    void cleanBlockList(const WpsAddinLocations &at);
    void writeAddinFolder(const WpsAddinLocations &at);
    std::optional<QByteArray> packageZipData();

    // The bridge's log, and the console log through the main thread.
    void emitLog(const QString &text);
    void emitLog(const RequestLog::Line &line);

    std::optional<quint16> listeningPort() const;

    Scheduler &queue;
    const WpsBridgeEnvironment environment;
    // Ends a zip run under way, from any thread: the bridge is going.
    const std::shared_ptr<ProcessCancellation> processes = std::make_shared<ProcessCancellation>();

private:
    class Connection;

    void handleConnection(int descriptor);
    void drainingConnection(Connection *connection);
    void forgetConnection(Connection *connection);
    // False when the report does not decode: it goes no further.
    bool handlePageReport(const QString &body);
    // The slot as the add-on session `client` (empty: unnamed) may see it.
    QByteArray commandSlot(const QString &client);
    // The slot's sequence and command, read together.
    std::pair<qint64, QString> slot() const;
    // The sequence the slot had reached when the session `client` first made contact; a
    // session not seen before is noted now, at `sequence`.
    qint64 sessionStart(const QString &client, qint64 sequence);
    void publishPort(std::optional<quint16> port);
    // The request's reply, and what the log says about it.
    QByteArray answer(const QString &raw, RequestLog::Entry &entry);
    void logRequest(const RequestLog::Entry &entry);
    void armLogFlush();

    Scheduler &mainThread_;
    std::weak_ptr<WpsObjectModelBridge> owner_;

    // Queue only. The connections' lists go after the listener, whose children they are.
    // Connections being read or answered, oldest first, and those answered, oldest first.
    QList<Connection *> serving_;
    QList<Connection *> draining_;
    std::unique_ptr<DescriptorTcpServer> listener_;
    bool isCancelled_ = false;
    std::optional<WpsBridgeSecurity> security_;
    // The command slot: the main thread writes it, polls read it here, each under the lock.
    mutable std::mutex slotLock_;
    qint64 commandSequence_ = 0;
    QString latestCommand_;
    // Add-on sessions by the client id their requests carry, oldest first, few.
    std::vector<std::pair<QString, qint64>> sessionStarts_;
    quint16 boundPort_ = 0;
    std::optional<QByteArray> cachedZip_;
    // The package could not be built; it is not tried again.
    bool packageFailed_ = false;
    RequestLog requestLog_;
    TimerHandle logFlush_;
    std::unique_ptr<QTemporaryDir> packageFolder_;

    mutable std::mutex listenerLock_;
    std::optional<quint16> publishedPort_;
};
