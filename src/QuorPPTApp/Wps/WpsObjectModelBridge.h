#pragma once

#include "ProgramPaths.h"
#include "Scheduler.h"

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// What the bridge reads and writes outside itself; tests point it at temporary folders.
struct WpsBridgeEnvironment
{
    QString homeFolder = QDir::homePath();
    QString temporaryFolder = QDir::tempPath();
    ProgramPaths programs = ProgramPaths::standard();
    // Seconds a connection has to deliver its whole request, and again to take its reply.
    double requestDeadline = 2.0;
};

// The loopback HTTP server that the WPS add-on talks to: it serves the add-on's files, takes
// its page reports and hands it page commands through one command slot it polls. Each time
// its listener is ready it makes a fresh token and installs the add-on into WPS's folder.
// Created, used and destroyed on the main thread; its listener, connections and files live
// on its own serial queue.
class WpsObjectModelBridge final
{
public:
    // Decoded from the add-on's page report; the coordinator interprets the values.
    struct WpsPagePayload
    {
        qint64 current = 0;
        qint64 total = 0;
        // "idle", "edit", "slideshow", "ended", or "unknown": WPS runs a deck, but the add-on
        // could not read its page (current 0), and someone else must tell it.
        QString mode;
        qint64 blank = 0;
        QString file;
        // The sequence of the last command the add-on had taken from the slot when it read
        // this page; absent when the report does not say.
        std::optional<qint64> commandSequence = std::nullopt;

        // All five keys with their types; current and total within 0...65535. The command
        // sequence, a whole number from 0, is read when the report carries one.
        static std::optional<WpsPagePayload> decode(const QByteArray &json);
        bool isPageUnknown() const { return mode == QLatin1String("unknown"); }
        bool operator==(const WpsPagePayload &) const = default;
    };

    static constexpr quint16 preferredPort = 18421;
    // Seconds a command waits in the slot for the add-on; one not taken by then is withdrawn,
    // since it would act on whatever WPS shows by the time the add-on looks again.
    static constexpr double commandLifetime = 2.0;
    // One request is read up to this many bytes.
    static constexpr qsizetype maxRequestBytes = 65536;

    static std::shared_ptr<WpsObjectModelBridge> create(Scheduler &mainThread,
                                                        WpsBridgeEnvironment environment = {});
    ~WpsObjectModelBridge();
    WpsObjectModelBridge(const WpsObjectModelBridge &) = delete;
    WpsObjectModelBridge &operator=(const WpsObjectModelBridge &) = delete;

    // Listens on 127.0.0.1 at `port` (0 = any); with the fallback, once more on any port when
    // that fails.
    void startListener(quint16 port, bool allowEphemeralFallback);
    // Closes the listener for good (termination).
    void cancelListener();
    // Replaces the command in the slot and raises its sequence; main thread. The slot is
    // written before this returns, so any poll answered after it sees the command. The command
    // is withdrawn after `commandLifetime`, and an add-on session never gets one queued before
    // it first made contact.
    void enqueueCommand(const QString &command);
    // The sequence of the last command queued (0 before the first), and when it was queued.
    // Main thread.
    qint64 lastCommandSequence() const { return lastCommandSequence_; }
    std::optional<TimePoint> lastCommandQueuedAt() const { return lastCommandQueuedAt_; }

    // When the last page report was decoded; absent before the first. Main thread.
    std::optional<TimePoint> lastBridgeReceivedAt() const { return lastBridgeReceivedAt_; }
    // The port the listener holds now; any thread.
    std::optional<quint16> listeningPort() const;

    // Main thread only; set before the listener starts.
    std::function<void(const WpsPagePayload &)> onPageReceived;
    std::function<void(const QString &)> onLog;

    // The add-on's documents, as served and as written into WPS's folder.
    static QString manifestDocument();
    static QString ribbonDocument();
    static QString indexPage();       // served at "/": loads "js/main.js"
    static QString folderIndexPage(); // written into the add-on's folder: loads "main.js"

    // The queue's half: listener, connections, command slot, add-on files.
    class Server;
    // What the queue's half writes about the requests it answers.
    class RequestLog;

private:
    explicit WpsObjectModelBridge(Scheduler &mainThread);
    void receivePage(const WpsPagePayload &payload);
    void receiveLog(const QString &text);

    Scheduler &mainThread_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<Server> server_;
    std::optional<TimePoint> lastBridgeReceivedAt_;
    // Main thread: the sequence of the last command enqueued, and its withdrawal.
    qint64 lastCommandSequence_ = 0;
    std::optional<TimePoint> lastCommandQueuedAt_;
    TimerHandle commandExpiry_;
};
