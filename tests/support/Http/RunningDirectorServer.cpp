/*
 * Runs a real DirectorServer on the main thread and sends it requests as a phone would. The
 * constructor hooks onLink, which stores the link's port, host and token; requests are built from
 * these, so start() has to come first. Sending blocks, so it happens on another thread through
 * whileMainThreadRuns, while pumpMainThreadUntil keeps the server's events turning on this one.
 */
#include "RunningDirectorServer.h"

#include <QDeadlineTimer>
#include <QTimer>

bool pumpMainThreadUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    // Wakes the wait now and then, so a condition that another thread made true is seen
    // even when that thread posts nothing.
    QTimer heartbeat;
    heartbeat.start(50);
    const QDeadlineTimer deadline(timeoutMilliseconds);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of zero.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Blocks until an event comes; the heartbeat ends the wait after about 50 ms, so the
        // deadline is looked at too.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

PhoneRequestHeaders PhoneRequestHeaders::withoutToken()
{
    PhoneRequestHeaders headers;
    headers.token = false;
    return headers;
}

PhoneRequestHeaders PhoneRequestHeaders::withToken(const QString &token)
{
    // The usual token header is switched off, so the request carries this token alone and not two.
    PhoneRequestHeaders headers = withoutToken();
    headers.extra = "X-Quor-Director: " + token.toLatin1() + "\r\n";
    return headers;
}

PhoneRequestHeaders PhoneRequestHeaders::withoutOrigin()
{
    PhoneRequestHeaders headers;
    headers.origin = false;
    return headers;
}

PhoneRequestHeaders PhoneRequestHeaders::withContentType(const QByteArray &type)
{
    PhoneRequestHeaders headers;
    headers.contentType = type;
    return headers;
}

RunningDirectorServer::RunningDirectorServer(Scheduler &mainThread, DirectorServerEnvironment environment)
{
    if (!environment.lanAddress)
        environment.lanAddress = [] { return std::optional<QString>(QString::fromLatin1(publishedAddress)); };
    // Any other address the test chose is kept. Both defaults must be set before `environment` is
    // moved into the server.
    if (environment.listenAddress == QHostAddress(QHostAddress::Any))
        environment.listenAddress = QHostAddress::LocalHost;
    server = DirectorServer::create(mainThread, std::move(environment));
    server->onLink = [this](const std::optional<QUrl> &link, const std::optional<QString> &message) {
        links.push_back({link, message});
        if (!link)
            return;
        port = static_cast<quint16>(link->port());
        host = link->host() + u':' + QString::number(link->port());
        token = link->fragment();
    };
}

bool RunningDirectorServer::start()
{
    server->start();
    // Compares the server's own values with those onLink stored, so a new link has to be reported
    // before server->start() returns.
    return !server->host().isEmpty() && server->host() == host && server->token() == token;
}

QByteArray phoneRequest(const QByteArray &method, const QByteArray &path, const QByteArray &body, const QString &host,
                        const QString &token, const PhoneRequestHeaders &headers)
{
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: " + host.toLatin1() + "\r\n";
    if (headers.token)
        text += "X-Quor-Director: " + token.toLatin1() + "\r\n";
    // For other methods `body` is still appended, but without a length.
    if (method == "POST") {
        if (headers.origin)
            text += "Origin: http://" + host.toLatin1() + "\r\n";
        if (!headers.contentType.isEmpty())
            text += "Content-Type: " + headers.contentType + "\r\n";
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return text + headers.extra + "\r\n" + body;
}

QByteArray RunningDirectorServer::request(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                          const Headers &headers) const
{
    return phoneRequest(method, path, body, host, token, headers);
}

HttpReply RunningDirectorServer::exchange(const QByteArray &bytes) const
{
    return whileMainThreadRuns([this, bytes] { return ::exchange(port, bytes); });
}

HttpReply RunningDirectorServer::send(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                      const Headers &headers) const
{
    return exchange(request(method, path, body, headers));
}

QByteArray RunningDirectorServer::status(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                         const Headers &headers) const
{
    // Drops the nine characters of "HTTP/1.1 ": "HTTP/1.1 202 Accepted" leaves "202 Accepted". No
    // reply gives an empty result.
    return send(method, path, body, headers).statusLine.mid(9);
}
