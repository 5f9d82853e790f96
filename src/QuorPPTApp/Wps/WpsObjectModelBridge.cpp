#include "WpsObjectModelBridge.h"

#include "Log.h"
#include "QtScheduler.h"
#include "WpsAddinFiles.h"
#include "WpsObjectModelBridgeServer.h"

#include <QPointer>

namespace {

const QString logCategory = QStringLiteral("WPSBridge");

} // namespace

// One accepted connection on the bridge's queue: reads one request, answers it, then reads
// away what the peer still sends until it closes, each phase within the bridge's deadline.
// The server counts it while it is read or answered, then among those draining.
class WpsObjectModelBridge::Server::Connection final : public QObject
{
public:
    Connection(int descriptor, Server &server, QObject *parent)
        : QObject(parent), server_(server), socket_(new RawTcpConnection(descriptor, 16384, this))
    {
        socket_->onReceived = [this](const QByteArray &piece, bool peerFinished) { receive(piece, peerFinished); };
        socket_->onSent = [this] {
            server_.drainingConnection(this);
            armDeadline();
        };
        socket_->onClosed = [this] { close(); };
        armDeadline();
    }
    ~Connection() override { server_.forgetConnection(this); }

    // A request that came with the connection is answered at once, not after the next
    // wake-up: a burst of connections is served as it is accepted.
    void start() { socket_->readAvailable(); }

    // Ends the connection in whatever phase; it goes once control is back in the event loop.
    void close()
    {
        if (isClosed_)
            return;
        isClosed_ = true;
        socket_->close();
        deadline_.cancel();
        server_.forgetConnection(this);
        deleteLater();
    }

private:
    void armDeadline()
    {
        deadline_ = server_.queue.postAfter(server_.environment.requestDeadline,
                                            [self = QPointer<Connection>(this)] {
                                                if (self)
                                                    self->deadlinePassed();
                                            });
    }

    void deadlinePassed()
    {
        if (isReading_)
            finishReading();
        else
            close();
    }

    void receive(const QByteArray &piece, bool peerFinished)
    {
        received_.append(piece.left(WpsObjectModelBridge::maxRequestBytes - received_.size()));
        if (peerFinished || received_.size() >= WpsObjectModelBridge::maxRequestBytes
            || WpsBridgeRequest::isComplete(received_))
            finishReading();
    }

    void finishReading()
    {
        isReading_ = false;
        socket_->stopReading();
        deadline_.cancel();
        if (received_.isEmpty()) {
            close();
            return;
        }
        // Bytes that are not UTF-8, such as a request cut inside a character, get no reply.
        const auto text = WpsAddinFiles::decodeUtf8(received_);
        if (!text) {
            close();
            return;
        }
        armDeadline();
        socket_->sendAndClose(server_.routeHttp(*text));
    }

    Server &server_;
    RawTcpConnection *const socket_;
    bool isReading_ = true;
    bool isClosed_ = false;
    QByteArray received_;
    TimerHandle deadline_;
};

// The main thread's half.

std::shared_ptr<WpsObjectModelBridge> WpsObjectModelBridge::create(Scheduler &mainThread,
                                                                   WpsBridgeEnvironment environment)
{
    std::shared_ptr<WpsObjectModelBridge> bridge(new WpsObjectModelBridge(mainThread));
    bridge->server_ = std::make_shared<Server>(*bridge->queue_, mainThread, std::move(environment), bridge);
    return bridge;
}

WpsObjectModelBridge::WpsObjectModelBridge(Scheduler &mainThread)
    : mainThread_(mainThread),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("com.quor.mivodrane.wps-object-model")))
{
}

WpsObjectModelBridge::~WpsObjectModelBridge()
{
    // The sockets were made on the queue and go there, before its thread ends; a zip run
    // under way is ended first, so that the queue is free to do it.
    server_->processes->cancel();
    queue_->sync([server = server_] { server->teardown(); });
    queue_->stop();
}

void WpsObjectModelBridge::startListener(quint16 port, bool allowEphemeralFallback)
{
    queue_->post(weakly(server_, [port, allowEphemeralFallback](Server &server) {
        server.startListener(port, allowEphemeralFallback);
    }));
}

void WpsObjectModelBridge::cancelListener()
{
    queue_->post(weakly(server_, [](Server &server) { server.cancelListener(); }));
}

void WpsObjectModelBridge::enqueueCommand(const QString &command)
{
    const qint64 sequence = ++lastCommandSequence_;
    lastCommandQueuedAt_ = mainThread_.now();
    // Written here, not posted to the queue: a poll the queue takes in the meantime must not
    // be answered with the slot as it was.
    server_->enqueueCommand(sequence, command);
    // The handle goes with the bridge, on this thread: the task never outlives it.
    commandExpiry_ = mainThread_.postAfter(commandLifetime, [this, sequence] { server_->withdrawCommand(sequence); });
}

std::optional<quint16> WpsObjectModelBridge::listeningPort() const
{
    return server_->listeningPort();
}

void WpsObjectModelBridge::receivePage(const WpsPagePayload &payload)
{
    lastBridgeReceivedAt_ = mainThread_.now();
    if (onPageReceived)
        onPageReceived(payload);
}

void WpsObjectModelBridge::receiveLog(const QString &text)
{
    if (onLog)
        onLog(text);
}

// The queue's half: the listener and its connections.

WpsObjectModelBridge::Server::Server(Scheduler &queue, Scheduler &mainThread, WpsBridgeEnvironment environment,
                                     std::weak_ptr<WpsObjectModelBridge> owner)
    : queue(queue), environment(std::move(environment)), mainThread_(mainThread), owner_(std::move(owner))
{
}

void WpsObjectModelBridge::Server::startListener(quint16 port, bool allowEphemeralFallback)
{
    if (isCancelled_)
        return;
    listener_.reset();
    auto listener = std::make_unique<DescriptorTcpServer>();
    listener->setListenBacklogSize(listenBacklog);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        if (allowEphemeralFallback) {
            startListener(0, false);
            return;
        }
        Log::error(logCategory, QStringLiteral("WPS bridge failed to start: ") + listener->errorString());
        return;
    }
    listener->onDescriptor = [this](int descriptor) { handleConnection(descriptor); };
    listener->acceptInTurns();
    listener_ = std::move(listener);

    // Listening: a fresh token for this listener, and the add-on rewritten with it.
    boundPort_ = listener_->serverPort();
    security_.emplace(boundPort_, WpsBridgeSecurity::generateRandomToken());
    publishPort(boundPort_);
    registerWpsAddin(boundPort_);
    emitLog(QStringLiteral("WPS 精确页码桥已就绪 127.0.0.1:%1").arg(boundPort_));
}

void WpsObjectModelBridge::Server::cancelListener()
{
    isCancelled_ = true;
    listener_.reset();
    publishPort(std::nullopt);
}

void WpsObjectModelBridge::Server::teardown()
{
    cancelListener();
    logFlush_.cancel();
    for (const RequestLog::Line &line : requestLog_.flushAll())
        Log::info(logCategory, line.text);
}

void WpsObjectModelBridge::Server::handleConnection(int descriptor)
{
    // At the cap the connection that has held its place longest gives way: the add-on's
    // requests come whole at once, so what waits is a peer that keeps a connection idle.
    if (serving_.size() >= maxConnections)
        serving_.front()->close();
    // A child of the listener: cancelling the listener closes its connections too.
    auto *connection = new Connection(descriptor, *this, listener_.get());
    serving_.append(connection);
    connection->start();
}

void WpsObjectModelBridge::Server::drainingConnection(Connection *connection)
{
    serving_.removeOne(connection);
    draining_.append(connection);
    // Its answer is out; beyond the bound the oldest stops waiting for its peer to end.
    if (draining_.size() > maxDrainingConnections)
        draining_.front()->close();
}

void WpsObjectModelBridge::Server::forgetConnection(Connection *connection)
{
    if (!serving_.removeOne(connection))
        draining_.removeOne(connection);
}

void WpsObjectModelBridge::Server::publishPort(std::optional<quint16> port)
{
    std::lock_guard guard(listenerLock_);
    publishedPort_ = port;
}

std::optional<quint16> WpsObjectModelBridge::Server::listeningPort() const
{
    std::lock_guard guard(listenerLock_);
    return publishedPort_;
}

void WpsObjectModelBridge::Server::emitLog(const QString &text)
{
    emitLog(RequestLog::Line{text, true});
}

void WpsObjectModelBridge::Server::emitLog(const RequestLog::Line &line)
{
    Log::info(logCategory, line.text);
    if (!line.forConsole)
        return;
    mainThread_.post([owner = owner_, text = line.text] {
        if (auto bridge = owner.lock())
            bridge->receiveLog(text);
    });
}
