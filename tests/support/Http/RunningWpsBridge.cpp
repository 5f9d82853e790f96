/*
 * Starts a real bridge in temporary folders and speaks to it over HTTP as the add-on would.
 * `start` must come first: it learns the port from the bridge's log and the token from the script
 * it serves, and `request` puts both into what it builds. The log lines and pages collected by the
 * constructor's callbacks are what the waits and the tests look at.
 */
#include "RunningWpsBridge.h"
#include "support/Time/RealTimeBounds.h"

#include <QRegularExpression>
#include <QTest>

RunningWpsBridge::RunningWpsBridge(WpsBridgeEnvironment environment, const QString &homeFolder)
    : homeFolder_(homeFolder.isEmpty() ? home_.path() : homeFolder)
{
    environment.homeFolder = homeFolder_;
    environment.temporaryFolder = temporary_.path();
    bridge = WpsObjectModelBridge::create(mainThread, std::move(environment));
    // Set before `start`, which finds out from these lines that the bridge is listening.
    bridge->onLog = [this](const QString &text) { logs.append(text); };
    bridge->onPageReceived = [this](const WpsObjectModelBridge::WpsPagePayload &page) { pages.push_back(page); };
}

bool RunningWpsBridge::start(quint16 preferred, bool allowEphemeralFallback)
{
    bridge->startListener(preferred, allowEphemeralFallback);
    const QString ready = QStringLiteral("WPS 精确页码桥已就绪 127.0.0.1:");
    if (!waitFor([&] { return !logs.filter(ready).isEmpty(); }))
        return false;
    port = logs.filter(ready).constLast().mid(ready.size()).toUShort();
    // Sent without a token, since this script is where the token is found. If the pattern does not
    // match, the token stays empty and `start` returns false.
    const HttpReply script = send("GET", "/main.js", {}, {}, false);
    static const QRegularExpression tokenLine(QStringLiteral("var TOKEN = \"([0-9a-f]{32})\";"));
    token = tokenLine.match(QString::fromUtf8(script.body)).captured(1);
    return port != 0 && !token.isEmpty();
}

bool RunningWpsBridge::waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, RealTimeBounds::hangMilliseconds);
}

QByteArray RunningWpsBridge::request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                                     const QByteArray &extra, bool withToken) const
{
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (withToken)
        text += "X-Quor-Bridge-Token: " + token.toLatin1() + "\r\n";
    if (!body.isEmpty())
        text += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + extra + "\r\n" + body;
}

HttpReply RunningWpsBridge::send(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                                 const QByteArray &extra, bool withToken) const
{
    return exchange(port, request(method, target, body, extra, withToken));
}

bool RunningWpsBridge::logsAfter(const QByteArray &path)
{
    const QString line = QStringLiteral("HTTP GET ") + QString::fromLatin1(path);
    // Counted before the request goes out, so an equal line from an earlier request does not end
    // the wait.
    const qsizetype before = logs.count(line);
    send("GET", path);
    return waitFor([&] { return logs.count(line) > before; });
}
