/*
 * Launches an AppDelegate on fake facilities and lets a test play the glasses, the WPS add-on and
 * the clock around it. launch() has to come before a connection wait or a bridge request, which
 * use app unchecked. Work queued on the rig's loop advances when a method runs that loop, while
 * bridge requests go to the port the app listens on, so waitForBridge() keeps both moving. The
 * port and token found by the first bridge request are kept for later ones.
 */
#include "CoordinatorRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

CoordinatorRig::CoordinatorRig() : FakeFacilities(*linkQueue, &loop.main()) {}

CoordinatorRig::~CoordinatorRig()
{
    if (app)
        app->applicationWillTerminate();
    // The app holds callbacks that capture this rig, so it is destroyed while the rig's members
    // still exist.
    app.reset();
}

void CoordinatorRig::launch()
{
    AppDelegate::Environment environment =
        FakeFacilities::environment({loop.main(), *linkQueue, *serialLookupQueue, *officeQueue, *background});
    environment.wpsBridgeMain = &bridgeMain;
    environment.openUrl = [this](const QUrl &url) { opened.append(url); };
    // wallTime is read at each call, so a test can move the clock after launch.
    environment.wallClock = [this] { return wallTime; };
    environment.processEnvironment = processEnvironment;
    app = AppDelegate::create(std::move(environment));
    app->applicationDidFinishLaunching();
    loop.runUntilIdle();
}

bool CoordinatorRig::runUntilConnected(double maxSeconds)
{
    const bool ready = loop.runUntil([this] { return app->vm().isConnected(); }, maxSeconds);
    // Runs after the result is taken, so ready does not reflect a connection gained or lost in
    // this extra 0.1 s.
    loop.runFor(0.1);
    return ready;
}

void CoordinatorRig::glassesSend(const QString &text)
{
    glasses->notify(text);
    loop.runFor(0.05);
}

bool CoordinatorRig::waitForBridge(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(
        [&] {
            // Each check advances the rig's loop by 0.01 s, while qWaitFor handles Qt events
            // between checks for up to 5 s of real time.
            loop.runFor(0.01);
            return condition();
        },
        5000);
}

QStringList CoordinatorRig::logMessages() const
{
    QStringList messages;
    if (app) {
        for (const ConsoleViewModel::LogEntry &entry : app->vm().logs())
            messages.append(entry.message);
    }
    return messages;
}

HttpReply CoordinatorRig::toBridge(const QByteArray &method, const QByteArray &target, const QByteArray &body)
{
    if (!bridgePort_) {
        if (!waitForBridge([this] { return app->wpsBridge().listeningPort().has_value(); }))
            return {};
        bridgePort_ = *app->wpsBridge().listeningPort();
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(bridgePort_) + "\r\n";
        const HttpReply script = exchange(bridgePort_, "GET /main.js HTTP/1.1\r\n" + host + "\r\n");
        // Without a match the token stays empty and the request below goes out with an empty token
        // header.
        static const QRegularExpression tokenLine(QStringLiteral("var TOKEN = \"([0-9a-f]{32})\";"));
        bridgeToken_ = tokenLine.match(QString::fromUtf8(script.body)).captured(1);
    }
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(bridgePort_)
                         + "\r\nX-Quor-Bridge-Token: " + bridgeToken_.toLatin1() + "\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return exchange(bridgePort_, request + "\r\n" + body);
}

bool CoordinatorRig::reportWpsPage(qint64 current, qint64 total, const QString &mode, qint64 blank, const QString &file)
{
    const QJsonObject report{{"current", current}, {"total", total}, {"mode", mode}, {"blank", blank}, {"file", file}};
    // Noted before the request, so that a receipt recorded during the exchange still counts as a
    // change.
    const auto before = app->wpsBridge().lastBridgeReceivedAt();
    if (!toBridge("POST", "/api/wps-page", QJsonDocument(report).toJson(QJsonDocument::Compact)).statusLine.contains("200"))
        return false;
    return waitForBridge([&] { return app->wpsBridge().lastBridgeReceivedAt() != before; });
}

QString CoordinatorRig::wpsCommand()
{
    const HttpReply reply = toBridge("GET", "/api/wps-command");
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("command")).toString();
}
