#pragma once

#include "NetworkInterfaces.h"
#include "Scheduler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class DescriptorTcpServer;
class RawTcpConnection;

// What the phone console server takes from outside itself; tests publish a made-up LAN
// address while listening on loopback, and point the page at a missing file.
struct DirectorServerEnvironment
{
    // The LAN address to publish; empty: DirectorServer::lanAddress(), this machine's.
    std::function<std::optional<QString>()> lanAddress;
    // Where the listener binds. Any address: the Host check confines requests to the
    // published one.
    QHostAddress listenAddress = QHostAddress::Any;
    // The phone console page, a resource of the application.
    QString pagePath = QStringLiteral(":/director.html");
    // A connection is taken from the system once its first bytes came, where the system can
    // wait for them: sockets others hold open and silent never crowd out a phone's request,
    // however late in its connection it comes.
    bool acceptOnceBytesCame = true;
};

// One request as the strict reader accepted it: method and path exactly as sent, header
// names lowercased (each at most once), values trimmed of spaces and tabs, the body.
struct DirectorRequest
{
    QString method;
    QString path;
    QMap<QString, QString> headers;
    QByteArray body;

    std::optional<QString> header(const char *name) const;
};

// The phone console ("手机导播台"): a small HTTP/1.1 server on the local network that serves
// the console page at "/" and answers its token-guarded JSON routes. One request per
// connection, one reply with a fixed block of security headers, then the connection closes.
// It publishes "http://" + LAN address + ":" + port + "/#" + token, and stops by itself two
// hours after it became ready. Everything runs on the main thread, callbacks included.
class DirectorServer final : public std::enable_shared_from_this<DirectorServer>
{
public:
    // The current phone cue ("纸条") on its way to the glasses.
    struct Submission
    {
        QString id; // 8 lowercase hexadecimal digits, echoed by the glasses' acknowledgement
        bool clears = false; // the cleaned text was empty: the cue withdraws the one shown
        TimePoint created;
        QString status; // "received", "displayed", "cleared" or "failed"
    };

    // Request bodies: a JSON object; other members are ignored. A required member missing or
    // null, a named member of another type, or no object at all, decodes to nothing.
    struct ControlPayload
    {
        QString kind;
        std::optional<qint64> value;
        static std::optional<ControlPayload> decode(const QByteArray &json);
    };
    struct NavPayload
    {
        QString action;
        std::optional<qint64> page;
        static std::optional<NavPayload> decode(const QByteArray &json);
    };
    struct CuePayload
    {
        QString text;
        static std::optional<CuePayload> decode(const QByteArray &json);
    };

    // One reply: status line text, content type and body.
    struct Reply
    {
        QByteArray status;
        QByteArray contentType = "application/json";
        QByteArray body = "{}";
        bool operator==(const Reply &) const = default;
    };

    // What a route reads besides the request: the published address and port (empty until
    // ready), the token, the page, the time, the presenter snapshot (asked for only past the
    // token check; empty: the glasses count as offline) and where new cue ids come from
    // (empty: fresh random ones).
    struct RouteContext
    {
        QString host;
        QString token;
        QByteArray page;
        TimePoint now;
        std::function<QJsonObject()> snapshot;
        std::function<QString()> newCueId;
    };
    // What the routes keep from one request to the next.
    struct RouteState
    {
        std::optional<Submission> latest;
        // The last accepted control or navigation command; absent: long ago.
        std::optional<TimePoint> lastNav;
    };
    // A command a route accepted, for the coordinator.
    struct ControlCommand
    {
        QString kind;
        qint64 value = 0;
        bool operator==(const ControlCommand &) const = default;
    };
    struct NavCommand
    {
        QString action;
        qint64 page = 0;
        bool operator==(const NavCommand &) const = default;
    };
    struct CueCommand
    {
        QString id;
        QString text;
        bool operator==(const CueCommand &) const = default;
    };
    using Command = std::variant<std::monostate, ControlCommand, NavCommand, CueCommand>;
    struct Routed
    {
        Reply reply;
        Command command;
    };

    // What the reader makes of the bytes received so far.
    struct ReadMore
    {
        bool operator==(const ReadMore &) const = default;
    };
    using ReadResult = std::variant<ReadMore, Reply, DirectorRequest>;

    // The bytes that end a request head.
    static constexpr char lineBreak[] = "\r\n\r\n";
    static constexpr qsizetype maxBufferBytes = 8192;
    static constexpr qsizetype maxHeadBytes = 4096;
    static constexpr qint64 maxBodyBytes = 512;
    static constexpr qsizetype maxCueBytes = 90;
    // Connections being read or answered. At the cap the oldest one still being read gives
    // way to the newcomer: an idle socket cannot keep a phone out.
    static constexpr int maxConnections = 16;
    // Of those, from one peer address; past it that peer's own oldest gives way.
    static constexpr int maxConnectionsPerPeer = 4;
    // Answered connections whose peer has not closed yet: only a descriptor each, kept so that
    // a reply is not cut short by a reset; past the bound the oldest goes.
    static constexpr int maxDrainingConnections = 64;
    // A phone's request head follows its connection at once; a silent one goes after this.
    static constexpr double headTimeout = 2.0;
    // Answered or not, no connection stays longer.
    static constexpr double connectionTimeout = 5.0;
    static constexpr double sessionDuration = 7200.0;

    static std::shared_ptr<DirectorServer> create(Scheduler &mainThread, DirectorServerEnvironment environment = {});
    ~DirectorServer();
    DirectorServer(const DirectorServer &) = delete;
    DirectorServer &operator=(const DirectorServer &) = delete;

    // Starts the server, or keeps a running one on an unchanged LAN address.
    void start();
    // Stops everything and reports the message (absent: none) through onLink.
    void stop(const std::optional<QString> &message = std::nullopt);
    // The glasses link was lost: a cue still on its way failed.
    void disconnected();
    // The glasses confirmed the phone cue with this id.
    void acknowledge(const QString &id);

    // The private IPv4 address to publish: of the interfaces that are up, not loopback and
    // built-in Ethernet, Wi-Fi or a bridge (the hotspot), the first by name.
    static std::optional<QString> lanAddress();
    static std::optional<QString> lanAddress(const QList<InterfaceAddress> &interfaces);

    // The strict request reader over everything received so far.
    static ReadResult read(const QByteArray &buffer, bool peerFinished);
    // A reply as it goes on the wire.
    static QByteArray replyBytes(const Reply &reply);
    // Host and Origin name the published address exactly (an absent Origin passes).
    static bool isFromPublishedAddress(const DirectorRequest &request, const QString &host);
    // The "x-quor-director" header carries the token (compared in constant time).
    static bool carriesToken(const DirectorRequest &request, const QString &token);
    // A POST as the page sends it: an Origin, and exactly "application/json".
    static bool isPagePost(const DirectorRequest &request);
    // Control characters dropped (a tab becomes a space), runs of CR and LF become one space,
    // white space and newlines trimmed at both ends.
    static QString cleanedCue(const QString &text);
    // Every route, as a function of the request, what it reads and what the routes keep: no
    // socket and no callback. The server hands the command on to the coordinator.
    static Routed route(const DirectorRequest &request, const RouteContext &context, RouteState &state);
    // The cue's state as "/api/status" reports it; empty without a cue.
    static QString cueStatus(const std::optional<Submission> &latest, TimePoint now);
    // The glasses confirmed the cue with this id at `now`.
    static void acknowledge(std::optional<Submission> &latest, const QString &id, TimePoint now);

    // Empty while stopped; 32 lowercase hexadecimal digits from a start on.
    QString token() const { return token_; }
    // Empty until the listener is ready; then the LAN address, ":" and the port.
    QString host() const { return host_; }
    std::optional<QString> boundAddress() const { return boundAddress_; }
    // Connections being read or answered: at most 16.
    int heldConnectionCount() const { return static_cast<int>(connections_.size()); }
    // Of those, the ones whose request head has yet to come.
    int awaitingHeadCount() const;
    // Answered connections waiting for their peer to end: at most 64.
    int drainingConnectionCount() const { return static_cast<int>(draining_.size()); }
    bool isPageLoaded() const { return !html_.isEmpty(); }

    // The current phone cue; the coordinator marks it failed when its glasses write fails.
    std::optional<Submission> latest;

    // Set by the coordinator; each called on the main thread.
    std::function<void(const std::optional<QUrl> &link, const std::optional<QString> &message)> onLink;
    std::function<QJsonObject()> snapshot;
    std::function<void(const QString &id, const QString &text)> onCue;
    std::function<void(const QString &kind, qint64 value)> onControl;
    std::function<void(const QString &action, qint64 page)> onNav;

private:
    struct HeldConnection
    {
        RawTcpConnection *socket = nullptr;
        QString peer;
        QByteArray buffer;
        bool hasHead = false;
        // Set once the request is whole and its answer on the way.
        bool isAnswering = false;
        // The head's deadline, then the connection's.
        TimerHandle timeout;
    };

    DirectorServer(Scheduler &mainThread, DirectorServerEnvironment environment);
    // A fresh random (version 4) UUID as 32 lowercase hexadecimal digits.
    static QString freshUuidDigits();

    // What the server answers a request it read; calls the callback the route names.
    Reply route(const DirectorRequest &request);
    void listenerReady();
    void listenerFailed(DescriptorTcpServer *listener);
    void accept(DescriptorTcpServer *listener, int descriptor);
    // Makes room for one more connection from `peer`; false when the server stopped meanwhile.
    bool makeRoomFor(const QString &peer);
    // The connection that gives way: the oldest still being read, else the oldest answering;
    // of `peer` only, when given.
    std::optional<quint64> giveWayCandidate(const std::optional<QString> &peer) const;
    void receive(quint64 id, const QByteArray &piece, bool peerFinished);
    void reply(quint64 id, const Reply &reply);
    void startDraining(quint64 id);
    void drop(quint64 id);
    // The head's time is up: a connection without one goes, the others keep their five seconds.
    void headTimedOut(quint64 id);

    Scheduler &main_;
    const DirectorServerEnvironment environment_;
    const QByteArray html_;
    // Parent of the listener and every connection: they go with the server.
    const std::unique_ptr<QObject> context_;
    DescriptorTcpServer *listener_ = nullptr;
    std::map<quint64, HeldConnection> connections_;
    // By id, so by age: the first is the oldest.
    std::map<quint64, HeldConnection> draining_;
    quint64 nextConnectionId_ = 0;
    QString token_;
    QString host_;
    std::optional<QString> boundAddress_;
    TimerHandle expires_;
    // The last accepted control or navigation command; absent: long ago.
    std::optional<TimePoint> lastNav_;
};
