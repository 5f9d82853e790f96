#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>
#include <optional>

// A canned HTTP server on 127.0.0.1, port 0, for tests of our clients, in plain text or
// TLS: each path answers what the test set for it, once the test releases it when held.
// Runs on the thread that made it; answers are written as the event loop turns.
class FakeHttpServer final : public QObject
{
public:
    struct Response
    {
        Response(int status = 200, QByteArray body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {})
            : status(status), body(std::move(body)), headers(std::move(headers))
        {
        }
        // The same answer, given only once release() is called for its path (before the
        // request or after it).
        Response untilReleased() const
        {
            Response response = *this;
            response.held = true;
            return response;
        }
        // The same answer with its body sent a byte every `milliseconds`: a server that is
        // never idle for long, yet takes as long as the body is.
        Response trickled(int milliseconds) const
        {
            Response response = *this;
            response.trickleMilliseconds = milliseconds;
            return response;
        }
        // Closes the connection instead of answering.
        static Response droppedConnection()
        {
            Response response;
            response.dropped = true;
            return response;
        }

        int status;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool held = false;
        bool dropped = false;
        int trickleMilliseconds = 0;
    };

    // A certificate for 127.0.0.1 and its key, made by the openssl command.
    struct Identity
    {
        QSslCertificate certificate;
        QSslKey key;
    };
    static std::optional<Identity> makeIdentity();

    // With an identity it speaks TLS only.
    explicit FakeHttpServer(std::optional<Identity> identity = std::nullopt);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:port" or "https://…", with `path`.
    QUrl url(const QString &path = {}) const;

    // A path without an answer gets 404 with an empty body.
    void setResponse(const QByteArray &path, Response response);
    // Answers every held request for `path` with its current response, and from now on every
    // later one: a client's request may reach the server after the test released its answer.
    // A new response for the path holds again when it says so.
    void release(const QByteArray &path);

    int requestCount(const QByteArray &path) const { return counts_.value(path); }
    // Every request's head, in arrival order.
    const QList<QByteArray> &heads() const { return heads_; }

private:
    void accept(QTcpSocket *socket);
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &path);

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QMap<QByteArray, Response> responses_;
    QMap<QByteArray, int> counts_;
    QList<QByteArray> heads_;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> waiting_;
};
