/*
 * Runs a small HTTP server on the loopback address and links it to the main thread. The bridge
 * object belongs to the main side and owns a serial queue; its calls are posted there to Server,
 * which owns the listener and its connections. Each accepted descriptor becomes a BridgeConnection
 * that reads one request, passes it to routeHttp(), writes the reply and closes. Log text goes
 * back as tasks posted to the main thread, while the bound port is read directly under a mutex. On
 * destruction the server is torn down on the queue before the queue stops.
 */
#include "WpsObjectModelBridge.h"

#include "Log.h"
#include "QtScheduler.h"
#include "WpsAddinFiles.h"
#include "WpsObjectModelBridgeServer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString logCategory = QStringLiteral("WPSBridge");

// One accepted connection on the bridge's queue: reads one request, answers it, then
// closes. The descriptor is ours, so a peer that half-closed after its request still gets
// its reply; after the reply we shut our side and drain the peer's, so unread bytes never
// turn the close into a reset that would cut the reply short.
class BridgeConnection final : public QObject
{
public:
    // The socket is made non-blocking because the loops below run until EAGAIN; a blocking one
    // would stall the queue and the other connections on it. The write notifier stays off until a
    // send would block, as a socket with free buffer space would fire it without end.
    BridgeConnection(int descriptor, WpsObjectModelBridge::Server &server, QObject *parent)
        : QObject(parent), descriptor_(descriptor), server_(server),
          readNotifier_(descriptor, QSocketNotifier::Read), writeNotifier_(descriptor, QSocketNotifier::Write)
    {
        ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
        writeNotifier_.setEnabled(false);
        connect(&readNotifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        connect(&writeNotifier_, &QSocketNotifier::activated, this, [this] { writePending(); });
        armDeadline();
    }

    ~BridgeConnection() override
    {
        // The notifiers are members and outlive this body, so they are switched off before the
        // descriptor closes; the system may give the same number to a new socket at once.
        readNotifier_.setEnabled(false);
        writeNotifier_.setEnabled(false);
        ::close(descriptor_);
    }

private:
    enum class Phase { reading, writing, draining, closed };

    void armDeadline()
    {
        // Armed anew for reading, writing and draining, so the deadline applies to a phase and not
        // to the whole exchange. The QPointer turns null when the connection is destroyed, and a
        // late timer then does nothing.
        deadline_ = server_.queue.postAfter(server_.environment.requestDeadline,
                                            [self = QPointer<BridgeConnection>(this)] {
                                                if (self)
                                                    self->deadlinePassed();
                                            });
    }

    void deadlinePassed()
    {
        // A request still incomplete at the deadline is answered from what has arrived; a reply or
        // drain that hangs is given up.
        if (phase_ == Phase::reading)
            finishReading();
        else
            close();
    }

    void readAvailable()
    {
        if (phase_ == Phase::draining) {
            drain();
            return;
        }
        if (phase_ != Phase::reading)
            return;
        bool peerDone = false;
        char buffer[16384];
        while (received_.size() < WpsObjectModelBridge::maxRequestBytes) {
            // Never asks for more than the limit leaves, so received_ cannot grow past it: with
            // 100 bytes left, recv() gets 100 and not the buffer's 16384. A request that reaches
            // the limit is passed on as it stands.
            const size_t room = static_cast<size_t>(WpsObjectModelBridge::maxRequestBytes - received_.size());
            const ssize_t count = ::recv(descriptor_, buffer, std::min(sizeof buffer, room), 0);
            if (count > 0) {
                received_.append(buffer, count);
            } else if (count == 0) {
                peerDone = true;
                break;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else {
                close();
                return;
            }
        }
        if (peerDone || received_.size() >= WpsObjectModelBridge::maxRequestBytes
            || WpsBridgeRequest::isComplete(received_))
            finishReading();
    }

    void finishReading()
    {
        // Unread bytes or the peer's end of stream would keep firing this notifier while the reply
        // is written.
        readNotifier_.setEnabled(false);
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
        pending_ = server_.routeHttp(*text);
        sent_ = 0;
        // Set before the call below, because writePending() does nothing in another phase.
        phase_ = Phase::writing;
        armDeadline();
        writePending();
    }

    void writePending()
    {
        if (phase_ != Phase::writing)
            return;
        while (sent_ < pending_.size()) {
            // sent_ survives between activations: if 60000 of 100000 bytes go out now, the next
            // send resumes at byte 60000. MSG_NOSIGNAL turns a vanished peer into an EPIPE error,
            // where SIGPIPE would by default end the process.
            const ssize_t count = ::send(descriptor_, pending_.constData() + sent_,
                                         static_cast<size_t>(pending_.size() - sent_), MSG_NOSIGNAL);
            if (count > 0) {
                sent_ += count;
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                writeNotifier_.setEnabled(true);
                return;
            } else {
                close();
                return;
            }
        }
        writeNotifier_.setEnabled(false);
        ::shutdown(descriptor_, SHUT_WR);
        phase_ = Phase::draining;
        armDeadline();
        readNotifier_.setEnabled(true);
        // The peer's end of stream may already be waiting, as after a half-close; the connection
        // then ends here without another activation.
        drain();
    }

    void drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, 0);
            if (count > 0)
                continue;
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            close();
            return;
        }
    }

    void close()
    {
        if (phase_ == Phase::closed)
            return;
        phase_ = Phase::closed;
        readNotifier_.setEnabled(false);
        writeNotifier_.setEnabled(false);
        deadline_.cancel();
        // Deletion waits for the event loop, since this can run inside a signal of a notifier that
        // is a member of this object. The descriptor stays open until the destructor.
        deleteLater();
    }

    const int descriptor_;
    WpsObjectModelBridge::Server &server_;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    Phase phase_ = Phase::reading;
    QByteArray received_;
    QByteArray pending_;
    qsizetype sent_ = 0;
    TimerHandle deadline_;
};

} // namespace

void WpsBridgeTcpServer::incomingConnection(qintptr descriptor)
{
    // The descriptor belongs to whoever takes it here; with no handler it is closed at once so
    // that it does not leak.
    if (onDescriptor)
        onDescriptor(descriptor);
    else
        ::close(static_cast<int>(descriptor));
}

// The main thread's half.

std::shared_ptr<WpsObjectModelBridge> WpsObjectModelBridge::create(Scheduler &mainThread,
                                                                   WpsBridgeEnvironment environment)
{
    // Two steps, because Server needs a weak pointer to the bridge, which exists only once the
    // shared_ptr does. A strong one would form a cycle with server_, and neither would be
    // destroyed.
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
    // The sockets were made on the queue and go there, before its thread ends.
    queue_->sync([server = server_] { server->teardown(); });
    queue_->stop();
}

// Returns without waiting for the listener; a first start shows in listeningPort() only after the
// queue has run the task.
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
    queue_->post(weakly(server_, [command](Server &server) { server.enqueueCommand(command); }));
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
    // Cancelling is final: a start still waiting in the queue behind it does nothing.
    if (isCancelled_)
        return;
    // The old listener goes first, with its connections, so that it does not hold the port when
    // the same one is asked for again.
    listener_.reset();
    auto listener = std::make_unique<WpsBridgeTcpServer>();
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        if (allowEphemeralFallback) {
            // Port 0 lets the system pick a free port; passing false stops the recursion after
            // this one retry.
            startListener(0, false);
            return;
        }
        Log::error(logCategory, QStringLiteral("WPS bridge failed to start: ") + listener->errorString());
        return;
    }
    listener->onDescriptor = [this](qintptr descriptor) { handleConnection(descriptor); };
    listener_ = std::move(listener);

    // Listening: a fresh token for this listener, and the add-on rewritten with it.
    boundPort_ = listener_->serverPort();
    // After the fallback boundPort_ differs from `port`, so the token's check, the published port
    // and the add-on all take the bound one.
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
}

void WpsObjectModelBridge::Server::handleConnection(qintptr descriptor)
{
    // A child of the listener: cancelling the listener closes its connections too.
    new BridgeConnection(static_cast<int>(descriptor), *this, listener_.get());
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
    Log::info(logCategory, text);
    // Captures copies and not `this`: by the time the main thread runs the task, Server and bridge
    // may be gone.
    mainThread_.post([owner = owner_, text] {
        if (auto bridge = owner.lock())
            bridge->receiveLog(text);
    });
}
