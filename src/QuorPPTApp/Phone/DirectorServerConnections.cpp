#include "DirectorServer.h"

#include "Http/RawTcpConnection.h"
#include "TextRules.h"

#include <QStringList>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray badRequest = "400 Bad Request";

// Every reply carries it: no caching, no keep-alive, no referrer, no sniffing, and a page
// that may run only its own inline code and talk only to its own origin.
constexpr char securityHeaders[] =
    "\r\nCache-Control: no-store"
    "\r\nConnection: close"
    "\r\nReferrer-Policy: no-referrer"
    "\r\nX-Content-Type-Options: nosniff"
    "\r\nContent-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"
    "\r\n\r\n";

// The peer's address, an IPv4 one as such also when it came mapped into IPv6.
QString peerAddress(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
    bool isIPv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIPv4);
    if (isIPv4)
        peer = QHostAddress(ipv4);
    return peer.toString();
}

} // namespace

std::optional<QString> DirectorRequest::header(const char *name) const
{
    const auto found = headers.constFind(QLatin1String(name));
    if (found == headers.cend())
        return std::nullopt;
    return *found;
}

DirectorServer::ReadResult DirectorServer::read(const QByteArray &buffer, bool peerFinished)
{
    if (buffer.size() > maxBufferBytes)
        return Reply{"413 Payload Too Large"};
    const qsizetype headEnd = buffer.indexOf(lineBreak);
    if (headEnd < 0) {
        if (!peerFinished && buffer.size() <= maxHeadBytes)
            return ReadMore{};
        return Reply{badRequest};
    }
    if (headEnd > maxHeadBytes)
        return Reply{badRequest};
    const QByteArray head = buffer.left(headEnd);
    if (std::any_of(head.cbegin(), head.cend(), [](char c) { return static_cast<uchar>(c) > 0x7F; }))
        return Reply{badRequest};

    const QStringList lines = QString::fromLatin1(head).split(QStringLiteral("\r\n"));
    DirectorRequest request;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return Reply{badRequest};
        // Not trimmed: "Host :" names another header than "Host:".
        const QString name = line.left(colon).toLower();
        if (request.headers.contains(name))
            return Reply{badRequest};
        request.headers.insert(name, TextRules::trimmedSpacesAndTabs(line.mid(colon + 1)));
    }
    const QStringList requestLine = lines.constFirst().split(u' ', Qt::SkipEmptyParts);
    if (requestLine.size() != 3 || requestLine.at(2) != QLatin1String("HTTP/1.1"))
        return Reply{badRequest};
    if (request.headers.contains(QStringLiteral("transfer-encoding")))
        return Reply{badRequest};
    const auto declared =
        TextRules::decimalInteger(request.header("content-length").value_or(QStringLiteral("0")));
    if (!declared || *declared < 0 || *declared > maxBodyBytes)
        return Reply{badRequest};

    const qsizetype bodyStart = headEnd + qsizetype(sizeof lineBreak - 1);
    const qsizetype bodyLength = buffer.size() - bodyStart;
    if (bodyLength < *declared && !peerFinished)
        return ReadMore{};
    if (bodyLength != *declared)
        return Reply{badRequest};
    request.method = requestLine.at(0);
    request.path = requestLine.at(1);
    request.body = buffer.mid(bodyStart);
    return request;
}

QByteArray DirectorServer::replyBytes(const Reply &reply)
{
    return "HTTP/1.1 " + reply.status + "\r\nContent-Type: " + reply.contentType
           + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + securityHeaders + reply.body;
}

void DirectorServer::accept(DescriptorTcpServer *listener, int descriptor)
{
    const QString peer = peerAddress(descriptor);
    if (listener != listener_ || !makeRoomFor(peer)) {
        ::close(descriptor);
        return;
    }
    auto *socket = new RawTcpConnection(descriptor, maxBufferBytes, context_.get());
    const quint64 id = nextConnectionId_++;
    HeldConnection &held = connections_[id];
    held.socket = socket;
    held.peer = peer;
    const std::weak_ptr<DirectorServer> weak = weak_from_this();
    held.timeout = main_.postAfter(headTimeout, [weak, id] {
        if (auto server = weak.lock())
            server->headTimedOut(id);
    });
    socket->onReceived = [weak, id](const QByteArray &piece, bool peerFinished) {
        if (auto server = weak.lock())
            server->receive(id, piece, peerFinished);
    };
    socket->onSent = [weak, id] {
        if (auto server = weak.lock())
            server->startDraining(id);
    };
    socket->onClosed = [weak, id] {
        if (auto server = weak.lock())
            server->drop(id);
    };
    // A request that came with the connection is answered now, not a turn of the loop later.
    socket->readAvailable();
}

int DirectorServer::awaitingHeadCount() const
{
    return static_cast<int>(std::count_if(connections_.cbegin(), connections_.cend(),
                                          [](const auto &entry) { return !entry.second.hasHead && !entry.second.isAnswering; }));
}

bool DirectorServer::makeRoomFor(const QString &peer)
{
    const DescriptorTcpServer *const listener = listener_;
    for (;;) {
        const auto fromPeer = std::count_if(connections_.cbegin(), connections_.cend(),
                                            [&](const auto &entry) { return entry.second.peer == peer; });
        const bool peerFull = fromPeer >= maxConnectionsPerPeer;
        if (!peerFull && connections_.size() < maxConnections)
            return true;
        const std::optional<quint64> candidate = giveWayCandidate(peerFull ? std::optional(peer) : std::nullopt);
        if (!candidate)
            return false;
        HeldConnection &held = connections_.at(*candidate);
        if (!held.isAnswering) {
            // What came meanwhile is read first: a request that has arrived whole is answered
            // and leaves by itself. Answering may call out and so stop the server.
            held.socket->readAvailable();
            if (listener_ != listener)
                return false;
            if (!connections_.contains(*candidate) || connections_.at(*candidate).isAnswering)
                continue;
        }
        drop(*candidate);
    }
}

std::optional<quint64> DirectorServer::giveWayCandidate(const std::optional<QString> &peer) const
{
    std::optional<quint64> oldestAnswering;
    // By id, so by age.
    for (const auto &[id, held] : connections_) {
        if (peer && held.peer != *peer)
            continue;
        if (!held.isAnswering)
            return id;
        if (!oldestAnswering)
            oldestAnswering = id;
    }
    return oldestAnswering;
}

void DirectorServer::receive(quint64 id, const QByteArray &piece, bool peerFinished)
{
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    HeldConnection &held = found->second;
    held.buffer.append(piece);
    held.hasHead = held.hasHead || held.buffer.contains(lineBreak);
    // Evaluated again from the start with every piece: with the caps above that is cheap.
    const ReadResult result = read(held.buffer, peerFinished);
    if (std::holds_alternative<ReadMore>(result))
        return;
    held.socket->stopReading();
    held.isAnswering = true;
    if (const auto *refusal = std::get_if<Reply>(&result)) {
        reply(id, *refusal);
        return;
    }
    // The route may call out and so stop the server: the connection is looked up again.
    const Reply answer = route(std::get<DirectorRequest>(result));
    reply(id, answer);
}

void DirectorServer::reply(quint64 id, const Reply &reply)
{
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    // One send that ends our side; once it is out the connection only drains.
    found->second.socket->sendAndClose(replyBytes(reply));
}

void DirectorServer::startDraining(quint64 id)
{
    auto node = connections_.extract(id);
    if (node.empty())
        return;
    // The reply is out: the connection no longer counts against the sixteen being served. It
    // keeps its deadline.
    node.mapped().buffer = {};
    if (draining_.size() >= maxDrainingConnections)
        drop(draining_.begin()->first);
    draining_.insert(std::move(node));
}

void DirectorServer::headTimedOut(quint64 id)
{
    auto found = connections_.find(id);
    HeldConnection *held = found != connections_.end() ? &found->second : nullptr;
    if (!held) {
        const auto draining = draining_.find(id);
        held = draining != draining_.end() ? &draining->second : nullptr;
    }
    if (!held)
        return;
    if (!held->hasHead && !held->isAnswering) {
        drop(id);
        return;
    }
    // Answered or not, a connection is gone at the latest this long after it came.
    held->timeout = main_.postAfter(connectionTimeout - headTimeout, [weak = weak_from_this(), id] {
        if (auto server = weak.lock())
            server->drop(id);
    });
}

void DirectorServer::drop(quint64 id)
{
    auto node = connections_.extract(id);
    if (node.empty())
        node = draining_.extract(id);
    if (node.empty())
        return;
    node.mapped().socket->close();
    node.mapped().socket->deleteLater();
}
