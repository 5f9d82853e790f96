/*
 * Answers each connection on a loopback port with whatever the responder returns, and makes the
 * throwaway certificate its TLS form needs. A new connection goes to `serve`, which gathers bytes
 * until the request's head is complete, records the request, calls the responder and writes the
 * reply. It then closes the connection or hands it to `stream`, which feeds out the filler bytes.
 * What has been received and whether it was answered are kept as properties on the socket itself,
 * so each connection's state goes away with it.
 */
#include "LoopbackHttpServer.h"

#include "ProcessRunner.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

// Both files are read into memory before `folder` goes out of scope and deletes them, so the
// identity does not depend on the disk.
std::optional<TlsIdentity> TlsIdentity::make()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QTemporaryDir folder;
    if (openssl.isEmpty() || !folder.isValid())
        return std::nullopt;
    const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = folder.filePath(QStringLiteral("certificate.pem"));
    ProcessOptions options;
    options.timeout = 30;
    // `-nodes` leaves the key unencrypted, because it is read below without a passphrase. The
    // address must be in subjectAltName as an IP, since clients connect by number and check that
    // entry.
    const ProcessResult result = ProcessRunner::run(
        openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), keyPath,
         QStringLiteral("-out"), certificatePath},
        options);
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!result.succeeded() || !keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The algorithm must match the `ec` asked of openssl; a key read as another kind comes out
    // null.
    TlsIdentity identity{QSslCertificate(certificateFile.readAll(), QSsl::Pem),
                         QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

LoopbackHttpServer::LoopbackHttpServer(Responder respond, const std::optional<TlsIdentity> &tls)
    : respond_(std::move(respond)), isTls_(tls.has_value())
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls->certificate);
        configuration.setPrivateKey(tls->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // This signal, unlike newConnection, comes once the connection is in the pending queue, which
    // for QSslServer means after the TLS handshake.
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                     [this] { serve(*server_); });
    // Port 0 lets the system pick a free one, so servers in parallel tests do not collide; `port`
    // reads the choice back.
    server_->listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

quint16 LoopbackHttpServer::port() const
{
    return server_->serverPort();
}

QString LoopbackHttpServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(isTls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

void LoopbackHttpServer::serve(QTcpServer &server)
{
    // One signal may find several connections waiting, so the queue is emptied.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        // Runs on every arrival, because a head may come in pieces: after "GET /a HT" it only
        // stores the bytes, and when "TP/1.1" and the empty line follow it answers. It waits for
        // the head alone, not for a request body.
        const auto take = [this, socket] {
            if (socket->property("answered").toBool())
                return;
            const QByteArray received = socket->property("received").toByteArray() + socket->readAll();
            socket->setProperty("received", received);
            if (!received.contains("\r\n\r\n"))
                return;
            // "GET /a?b=1 HTTP/1.1" gives the method "GET" and the target "/a?b=1"; `value` yields
            // an empty part when the line has too few words.
            const QList<QByteArray> requestLine = received.left(received.indexOf("\r\n")).split(' ');
            const Request request{requestLine.value(0), requestLine.value(1)};
            requests_.append(request);
            const Reply reply = respond_(request);
            QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\nContent-Type: "
                + reply.contentType + "\r\n";
            // The length covers both parts: a body of 2 bytes with 1000 streamed ones announces
            // 1002.
            if (reply.announcesLength)
                text += "Content-Length: " + QByteArray::number(reply.body.size() + reply.streamedBytes) + "\r\n";
            text += "Connection: close\r\n";
            for (const auto &[name, value] : reply.headers)
                text += name + ": " + value + "\r\n";
            socket->setProperty("answered", true);
            // disconnectFromHost below lets pending bytes go out first, so a short reply is not
            // cut.
            socket->write(text + "\r\n" + reply.body);
            if (reply.streamedBytes > 0)
                stream(*socket, reply.streamedBytes);
            else
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, take);
        // Bytes may have come with the handshake, before anyone listened for them.
        take();
    }
}

void LoopbackHttpServer::stream(QTcpSocket &socket, qint64 bytes)
{
    // Topped up as the system takes what was written, so that little waits in our buffers;
    // over TLS that is what waits encrypted.
    static const QByteArray piece(64 * 1024, 'x');
    auto *const tls = qobject_cast<QSslSocket *>(&socket);
    const auto waiting = [&socket, tls] { return tls ? tls->encryptedBytesToWrite() : socket.bytesToWrite(); };
    // Shared, because `topUp` is copied into `taken` and each copy must count down the same
    // remainder.
    auto left = std::make_shared<qint64>(bytes);
    // On a plain connection with nothing waiting, 200 KiB starts as two pieces of 64 KiB; the
    // limit of 128 KiB then stops the loop, and the last 72 KiB follow as 64 and 8.
    const auto topUp = [&socket, left, waiting] {
        while (*left > 0 && waiting() < 2 * piece.size()) {
            const qint64 size = std::min<qint64>(*left, piece.size());
            socket.write(piece.constData(), size);
            *left -= size;
        }
        // Closes only when nothing is left to write and nothing waits.
        if (*left == 0 && waiting() == 0)
            socket.disconnectFromHost();
    };
    const auto taken = [this, topUp](qint64 written) {
        streamed_ += written;
        topUp();
    };
    if (tls)
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, tls, taken);
    else
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, taken);
    topUp();
}
