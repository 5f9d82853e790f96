#pragma once

#include "support/Time/RealTimeBounds.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

// A plain TCP client to 127.0.0.1 for tests of our servers: raw bytes out, raw bytes in, so
// a test can split a request, half-close after it or cut it anywhere. Blocking, with
// timeouts; it never sleeps.
class LoopbackClient final
{
public:
    // `from`: the client's own address; another one of 127.0.0.0/8 stands in for another peer.
    explicit LoopbackClient(quint16 port, const QByteArray &from = "127.0.0.1");
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    bool isConnected() const { return descriptor_ >= 0; }
    // False when the server refused the bytes (it closed or reset the connection).
    bool send(const QByteArray &bytes);
    // Shuts our sending side: the server reads the end of the request.
    void finishSending();
    // Everything until the server closes, or what came before `timeoutMilliseconds` of silence.
    QByteArray readToEnd(int timeoutMilliseconds = RealTimeBounds::hangMilliseconds);
    // True when no byte and no close arrive within `milliseconds`.
    bool staysQuiet(int milliseconds);
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

// One reply split into its parts.
struct HttpReply
{
    QByteArray raw;
    QByteArray statusLine;
    QByteArray head; // the header section with its final empty line
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // names lower-cased

    static HttpReply parse(const QByteArray &raw);
};

// Sends the request, half-closes, and reads the reply.
HttpReply exchange(quint16 port, const QByteArray &request, const QByteArray &from = "127.0.0.1");
