#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A certificate and its key for 127.0.0.1, made for the test by the openssl command.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;

    // Self-signed, valid for a day, naming 127.0.0.1 as its address; absent when openssl
    // is missing or fails.
    static std::optional<TlsIdentity> make();
};

// A small HTTP/1.1 server on 127.0.0.1 for tests of our clients, over TLS when given an
// identity: it reads each request's head, lets `respond` answer it and closes the
// connection. Lives on the thread that makes it, whose event loop must run.
class LoopbackHttpServer final
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
    };
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers = {};
        // After the body, this many bytes more, written as the client takes them.
        qint64 streamedBytes = 0;
        // Without it, the body ends where the connection does.
        bool announcesLength = true;
    };
    using Responder = std::function<Reply(const Request &request)>;

    explicit LoopbackHttpServer(Responder respond, const std::optional<TlsIdentity> &tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    quint16 port() const;
    // "https://127.0.0.1:port" or "http://127.0.0.1:port".
    QString origin() const;
    // Every request answered so far, in order.
    const QList<Request> &requests() const { return requests_; }
    // Bytes of streamed bodies the system has taken from us so far.
    qint64 streamedSoFar() const { return streamed_; }

private:
    void serve(QTcpServer &server);
    void stream(QTcpSocket &socket, qint64 bytes);

    Responder respond_;
    bool isTls_ = false;
    std::unique_ptr<QTcpServer> server_;
    QList<Request> requests_;
    qint64 streamed_ = 0;
};
