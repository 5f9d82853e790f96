#include "FakeHttpServer.h"

#include "ProcessRunner.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

std::optional<FakeHttpServer::Identity> FakeHttpServer::makeIdentity()
{
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = folder.filePath(QStringLiteral("certificate.pem"));
    ProcessOptions options;
    options.timeout = 30;
    const ProcessResult made = ProcessRunner::run(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
         QStringLiteral("-out"), certificate},
        options);
    if (!made.succeeded())
        return std::nullopt;
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    Identity identity{QSslCertificate(&certificateFile, QSsl::Pem), QSslKey(&keyFile, QSsl::Ec, QSsl::Pem)};
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

FakeHttpServer::FakeHttpServer(std::optional<Identity> identity)
{
    if (identity) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity->certificate);
        configuration.setPrivateKey(identity->key);
        server->setSslConfiguration(configuration);
        server_ = std::move(server);
        tls_ = true;
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // A TLS socket joins the pending queue only after its handshake, so this signal is used rather
    // than newConnection, which can come too early. The loop empties the queue because several
    // sockets may be waiting.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = server_->nextPendingConnection())
            accept(socket);
    });
    // Port 0 lets the system pick a free port, which port() then reports; isListening() tells
    // whether this worked.
    server_->listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::isListening() const
{
    return server_->isListening();
}

quint16 FakeHttpServer::port() const
{
    return server_->serverPort();
}

QUrl FakeHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(path);
    return url;
}

void FakeHttpServer::setResponse(const QByteArray &path, Response response)
{
    // Replaces an earlier response for the path, but does not answer requests already parked
    // there; that takes release().
    responses_.insert(path, std::move(response));
}

void FakeHttpServer::release(const QByteArray &path)
{
    // Clearing the hold first means later requests for this path are answered straight away.
    if (const auto found = responses_.find(path); found != responses_.end())
        found->held = false;
    // The list is emptied before the walk so that entries for other paths can be appended back in
    // their old order. With /a, /b, /a waiting, releasing /a answers two and leaves /b.
    const auto waiting = std::exchange(waiting_, {});
    for (const auto &[socket, waitingPath] : waiting) {
        if (waitingPath != path)
            waiting_.append({socket, waitingPath});
        else if (socket)
            answer(socket, path);
    }
}

void FakeHttpServer::accept(QTcpSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    // Deletion is deferred because answer() may abort the socket while read() is still running on
    // it.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Data may have arrived before readyRead was connected, and no signal would repeat for it.
    // With nothing there yet, this call just stores an empty buffer.
    read(socket);
}

void FakeHttpServer::read(QTcpSocket *socket)
{
    if (socket->property("head").isValid())
        return; // one request per connection
    // A head may arrive in pieces, so earlier bytes are kept on the socket and joined with the new
    // ones until the blank line shows up.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QByteArray head = buffer.left(end + 4);
    // Marks the request as taken; whatever follows the head, such as a body, is not recorded.
    socket->setProperty("head", head);
    heads_.append(head);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // A request line without a second word yields an empty path instead of an out-of-range access.
    QByteArray path = requestLine.value(1);
    // Responses and counts ignore the query, so /a?x=1 is treated as /a, while the recorded head
    // keeps it.
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    counts_[path] += 1;
    if (responses_.value(path).held)
        waiting_.append({socket, path});
    else
        answer(socket, path);
}

void FakeHttpServer::answer(QTcpSocket *socket, const QByteArray &path)
{
    const auto found = responses_.constFind(path);
    const Response response = found == responses_.cend() ? Response(404) : *found;
    if (response.dropped) {
        socket->abort();
        return;
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n";
    for (const auto &[name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    reply += "\r\n";
    if (response.trickleMilliseconds <= 0) {
        socket->write(reply + response.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(reply);
    // Goes with the socket, when the client gives up.
    auto *trickle = new QTimer(socket);
    connect(trickle, &QTimer::timeout, socket, [socket, body = response.body, sent = qsizetype(0)]() mutable {
        if (sent < body.size())
            socket->write(body.mid(sent++, 1));
        else
            socket->disconnectFromHost();
    });
    trickle->start(response.trickleMilliseconds);
}
