#pragma once

// The bridge's queue half; only the bridge's own sources include this.

#include "Http/RawTcpConnection.h"
#include "ProcessRunner.h"
#include "WpsBridgeSecurity.h"
#include "WpsObjectModelBridge.h"

#include <QList>
#include <QTemporaryDir>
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
    std::unique_ptr<QTemporaryDir> packageFolder_;

    mutable std::mutex listenerLock_;
    std::optional<quint16> publishedPort_;
};
