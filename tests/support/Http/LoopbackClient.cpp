#include "LoopbackClient.h"

#include <QList>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackClient::LoopbackClient(quint16 port, const QByteArray &from)
{
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0)
        return;
    if (from != "127.0.0.1") {
        // The port is left to connect, which may share it with other connections: bound
        // here, it would have to be one no other socket holds, and loopback tests leave
        // thousands waiting out their close.
        const int yes = 1;
        ::setsockopt(descriptor_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.constData(), &source.sin_addr) != 1
            || ::bind(descriptor_, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
            ::close(descriptor_);
            descriptor_ = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

LoopbackClient::~LoopbackClient()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool LoopbackClient::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (descriptor_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error; without it SIGPIPE
        // could end the test process. A short write goes on from `sent`.
        const ssize_t count = ::send(descriptor_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                     MSG_NOSIGNAL);
        if (count > 0)
            sent += count;
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return descriptor_ >= 0;
}

void LoopbackClient::finishSending()
{
    if (descriptor_ >= 0)
        ::shutdown(descriptor_, SHUT_WR);
}

QByteArray LoopbackClient::readToEnd(int timeoutMilliseconds)
{
    QByteArray received;
    char buffer[16384];
    while (descriptor_ >= 0) {
        pollfd entry{descriptor_, POLLIN, 0};
        // The timeout starts afresh for each wait, so it bounds the silence between pieces, not
        // the whole reply.
        const int ready = ::poll(&entry, 1, timeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        received.append(buffer, count);
    }
    return received;
}

bool LoopbackClient::staysQuiet(int milliseconds)
{
    pollfd entry{descriptor_, POLLIN, 0};
    return descriptor_ >= 0 && ::poll(&entry, 1, milliseconds) == 0;
}

HttpReply HttpReply::parse(const QByteArray &raw)
{
    HttpReply reply;
    reply.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Without the empty line only `raw` is filled in.
    if (end < 0)
        return reply;
    reply.head = raw.left(end + 4);
    reply.body = raw.mid(end + 4);
    // Splitting at '\n' leaves a '\r' that trimmed() removes: "Content-Length: 5\r" becomes
    // "content-length" with "5". A repeated name keeps its last value.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    reply.statusLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines.at(i).left(colon).toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    return reply;
}

HttpReply exchange(quint16 port, const QByteArray &request, const QByteArray &from)
{
    LoopbackClient client(port, from);
    client.send(request);
    client.finishSending();
    return HttpReply::parse(client.readToEnd());
}
