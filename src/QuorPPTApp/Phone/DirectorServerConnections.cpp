#include "DirectorServer.h"

#include "Http/RawTcpConnection.h"
#include "TextRules.h"

#include <QStringList>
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
    // Beyond the cap a connection is closed at once, without a reply.
    if (listener != listener_ || connections_.size() >= maxConnections) {
        ::close(descriptor);
        return;
    }
    auto *socket = new RawTcpConnection(descriptor, maxBufferBytes, context_.get());
    const quint64 id = nextConnectionId_++;
    HeldConnection &held = connections_[id];
    held.socket = socket;
    const std::weak_ptr<DirectorServer> weak = weak_from_this();
    // Answered or not, a connection is gone at the latest this long after it came.
    held.timeout = main_.postAfter(connectionTimeout, [weak, id] {
        if (auto server = weak.lock())
            server->drop(id);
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
}

void DirectorServer::receive(quint64 id, const QByteArray &piece, bool peerFinished)
{
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    found->second.buffer.append(piece);
    // Evaluated again from the start with every piece: with the caps above that is cheap.
    const ReadResult result = read(found->second.buffer, peerFinished);
    if (std::holds_alternative<ReadMore>(result))
        return;
    found->second.socket->stopReading();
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
