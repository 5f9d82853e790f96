// One request to the WPS bridge as the add-on, or anyone on this machine, might send it:
// the head parser, the request check and the routes, on a bridge whose listener is up.
// "{port}" and "{token}" in the input stand for the listener's port and session token, so
// that the fuzzer reaches what only the add-on may ask for.

#include "DiscardingScheduler.h"
#include "FuzzSupport.h"
#include "Wps/WpsObjectModelBridgeServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>

namespace {

struct Bridge
{
    QTemporaryDir home;
    QTemporaryDir temporary;
    DiscardingScheduler queue;
    std::unique_ptr<WpsObjectModelBridge::Server> server;
    QByteArray port;
    QByteArray token;
};

Bridge *bridge = nullptr;

struct Reply
{
    QByteArray status;
    QByteArray head;
    QByteArray body;
};

std::optional<Reply> split(const QByteArray &raw)
{
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.1 ") || end < 0)
        return std::nullopt;
    Reply reply{raw.mid(9, 3), raw.left(end + 4), raw.mid(end + 4)};
    const qsizetype length = reply.head.indexOf("\r\nContent-Length: ");
    if (length < 0)
        return std::nullopt;
    const qsizetype lengthEnd = reply.head.indexOf("\r\n", length + 2);
    if (reply.head.mid(length + 18, lengthEnd - length - 18) != QByteArray::number(reply.body.size()))
        return std::nullopt;
    return reply;
}

// The request's headers as the check reads them: names in lower case.
std::optional<QString> header(const WpsBridgeRequest &request, const QString &name)
{
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        if (it.key().toLower() == name)
            return it.value();
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QCoreApplication(qtArgc, qtArgv);
    // The bridge logs what it serves; the target has no reader for it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    bridge = new Bridge;
    // Its folders go with it when the run ends.
    std::atexit([] { delete bridge; });
    WpsBridgeEnvironment environment;
    environment.homeFolder = bridge->home.path();
    environment.temporaryFolder = bridge->temporary.path();
    bridge->server = std::make_unique<WpsObjectModelBridge::Server>(bridge->queue, bridge->queue, environment,
                                                                     std::weak_ptr<WpsObjectModelBridge>());
    bridge->server->startListener(0, false);
    const std::optional<quint16> port = bridge->server->listeningPort();
    if (!port)
        Fuzz::fail("the bridge listens on 127.0.0.1", __FILE__, __LINE__);
    bridge->port = QByteArray::number(*port);
    const QByteArray script =
        bridge->server->routeHttp(QStringLiteral("GET /main.js HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n").arg(*port));
    const qsizetype token = script.indexOf("var TOKEN = \"");
    if (token < 0)
        Fuzz::fail("the bridge serves its script", __FILE__, __LINE__);
    bridge->token = script.mid(token + 13, 32);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    bytes.replace("{port}", bridge->port).replace("{token}", bridge->token);
    bytes.truncate(WpsObjectModelBridge::maxRequestBytes);

    // Whether the head is complete only grows as bytes arrive.
    if (WpsBridgeRequest::isComplete(bytes.left(bytes.size() / 2)))
        FUZZ_CHECK(WpsBridgeRequest::isComplete(bytes));

    // The connection answers only requests that are UTF-8.
    const std::optional<QString> raw = Fuzz::strictUtf8(bytes);
    if (!raw)
        return 0;
    const std::optional<Reply> reply = split(bridge->server->routeHttp(*raw));
    FUZZ_CHECK(reply);

    // A reply that carries the token names no origin that may read it.
    const bool carriesToken = reply->body.contains(bridge->token) || reply->head.contains("application/zip");
    if (carriesToken)
        FUZZ_CHECK(!reply->head.contains("Access-Control-Allow-Origin"));

    const std::optional<WpsBridgeRequest> request = WpsBridgeRequest::parse(*raw);
    if (!request) {
        FUZZ_CHECK(reply->status == "400");
        return 0;
    }
    // Whatever a request names, the log gets one short line of text about it.
    using RequestLog = WpsObjectModelBridge::RequestLog;
    for (const RequestLog::Entry &entry : {RequestLog::served(QStringLiteral("OPTIONS"), request->path),
                                           RequestLog::refused("404", request->method, request->path)}) {
        const QString line = entry.line();
        FUZZ_CHECK(line.size() <= 600);
        FUZZ_CHECK(std::none_of(line.cbegin(), line.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }));
    }
    // Only a request to our own loopback address is answered.
    const QString host = QStringLiteral("127.0.0.1:") + QString::fromLatin1(bridge->port);
    if (header(*request, QStringLiteral("host")) != host)
        FUZZ_CHECK(reply->status == "403");
    // Nothing under "/api/" without the token.
    if (request->path.startsWith(u"/api/")
        && header(*request, QStringLiteral("x-quor-bridge-token")) != QString::fromLatin1(bridge->token))
        FUZZ_CHECK(reply->status == "403");
    if (reply->status == "403")
        FUZZ_CHECK(!carriesToken);
    return 0;
}
