/*
 * Runs the whole application delegate against fake facilities in virtual time, with a real WPS
 * bridge and phone server answering over loopback. `launch` builds the delegate and must come
 * before the methods that use `app`. Fake glasses and relay traffic moves when the virtual loop is
 * run, while bridge traffic is awaited in real time through `waitForBridge`. Phone and bridge
 * requests go out as raw HTTP, and their effects reach the application once the virtual loop has
 * run.
 */
#include "CoordinatorRig.h"
#include "support/Time/RealTimeBounds.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

CoordinatorRig::CoordinatorRig() : FakeFacilities(*linkQueue, *relayQueue, &loop.main()) {}

CoordinatorRig::~CoordinatorRig()
{
    // A test may end without having launched. Otherwise the delegate is told to terminate while
    // the fakes it uses are still there, and only then released.
    if (app)
        app->applicationWillTerminate();
    app.reset();
}

void CoordinatorRig::bringWpsToFront()
{
    workspace.launch({77, QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("WPS Office"), std::nullopt,
                      ActivationPolicy::regular});
    workspace.setFrontmost(77);
}

void CoordinatorRig::launch()
{
    // Starts from the fakes' environment, then replaces the parts this rig watches or controls.
    AppDelegate::Environment environment =
        FakeFacilities::environment({loop.main(), *linkQueue, *serialLookupQueue, *officeQueue, *background, *relayQueue});
    // The bridge gets a queue of its own for the main thread; `waitForBridge` empties it, so
    // bridge callbacks run at moments the test chooses.
    environment.wpsBridgeMain = &bridgeMain;
    environment.openUrl = [this](const QUrl &url) { opened.append(url); };
    // Read at each call through `this`, so a test can move `wallTime` after launch.
    environment.wallClock = [this] { return wallTime; };
    environment.processEnvironment = processEnvironment;
    environment.hasSystemTray = [this] { return systemTray; };
    // Counts the request, so that quitting does not end the test process.
    environment.quit = [this] { ++quitRequests; };
    app = AppDelegate::create(std::move(environment));
    app->applicationDidFinishLaunching();
    loop.runUntilIdle();
    // The bridge reports ready from its own thread, in real time: take that in now, so no
    // test sees the line arrive in the middle of what it checks.
    const bool bridgeReady = waitForBridge([this] {
        const QStringList messages = logMessages();
        return std::any_of(messages.cbegin(), messages.cend(), [](const QString &message) {
            return message.startsWith(QStringLiteral("WPS 精确页码桥已就绪"));
        });
    });
    Q_UNUSED(bridgeReady); // a test of a bridge that never comes up sees that in its own checks
}

bool CoordinatorRig::runUntilConnected(double maxSeconds)
{
    const bool ready = loop.runUntil([this] { return app->vm().isConnected(); }, maxSeconds);
    // A little more virtual time lets the work that follows a connection run before the test
    // looks; the result was fixed before it.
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
    // What the bridge's thread has posted is taken in without moving virtual time, however
    // long the bridge takes in real time.
    return QTest::qWaitFor(
        [&] {
            // The drain is posted to the virtual main queue, not called here, so that the bridge's
            // callbacks run as main thread work. The loop then runs until idle, and the condition
            // sees what they caused.
            loop.main().post([this] { bridgeMain.drain(); });
            loop.runUntilIdle();
            return condition();
        },
        RealTimeBounds::hangMilliseconds);
}

void CoordinatorRig::serveRelay(const QString &room, const QString &key)
{
    // Answers "open" with the room and key, and anything else as a poll.
    relayServer->server = [this, room, key](const QUrl &url) -> std::optional<RelayClient::Answer> {
        if (FakeRelaySession::queryValue(url, QStringLiteral("action")) == QLatin1String("open"))
            return FakeRelaySession::opened(room, key);
        QJsonArray commands;
        // The swap empties the queue, so each command is delivered once; `relaySend` takes the
        // empty queue as the sign of delivery.
        commands.swap(relayCommands_);
        // The cursor grows by the number of commands handed out: at 3, a poll that takes two
        // answers 5, and an empty poll leaves it as it was.
        const QJsonObject answer{{"cmds", commands}, {"cursor", relayCursor_ += commands.size()}};
        return FakeRelaySession::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    };
}

void CoordinatorRig::relaySend(const QJsonObject &command)
{
    relayCommands_.append(command);
    // Gives the application up to one virtual second to poll; the short run after it lets the
    // command be handled.
    loop.runUntil([this] { return relayCommands_.isEmpty(); }, 1);
    loop.runFor(0.01);
}

RelayClient::Status CoordinatorRig::lastRelayStatus() const
{
    const auto polls = relayServer->withAction(QStringLiteral("poll"));
    if (polls.empty())
        return {};
    // The status travels as query items of the newest poll. The items that belong to the relay
    // protocol itself are taken out, so a test compares only what the application reported.
    RelayClient::Status status;
    for (const auto &[name, value] : QUrlQuery(polls.back()->url).queryItems(QUrl::FullyDecoded))
        status.insert(name, value);
    for (const char *own : {"action", "room", "key", "cursor"})
        status.remove(QString::fromLatin1(own));
    return status;
}

HttpReply CoordinatorRig::phoneSend(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                    const PhoneRequestHeaders &headers)
{
    // Without a published link there is no address to ask, and the empty reply fails a check of
    // its status.
    const std::optional<QUrl> link = app->vm().directorLink();
    if (!link)
        return {};
    const QString host = link->host() + u':' + QString::number(link->port());
    const QByteArray request = phoneRequest(method, path, body, host, link->fragment(), headers);
    // The server lives on the real main thread's events; its callbacks post to the virtual one.
    const HttpReply reply = whileMainThreadRuns([port = link->port(), request] {
        return exchange(static_cast<quint16>(port), request);
    });
    // Runs what the server's callbacks posted, so the command's effect is visible when this
    // returns.
    loop.runFor(0.01);
    return reply;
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

// The first call waits for the bridge to listen and fetches its token; later calls reuse both,
// port 0 meaning not yet known.
HttpReply CoordinatorRig::toBridge(const QByteArray &method, const QByteArray &target, const QByteArray &body)
{
    if (!bridgePort_) {
        if (!waitForBridge([this] { return app->wpsBridge().listeningPort().has_value(); }))
            return {};
        bridgePort_ = *app->wpsBridge().listeningPort();
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(bridgePort_) + "\r\n";
        // Goes out without a token, because the script it asks for is what carries it.
        const HttpReply script = exchange(bridgePort_, "GET /main.js HTTP/1.1\r\n" + host + "\r\n");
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
    // A moment after the last report, so that this one's arrival is told apart by its time.
    loop.runFor(0.01);
    const auto before = app->wpsBridge().lastBridgeReceivedAt();
    // A reply other than 200 ends here, since no arrival would follow to wait for.
    if (!toBridge("POST", "/api/wps-page", QJsonDocument(report).toJson(QJsonDocument::Compact)).statusLine.contains("200"))
        return false;
    // The reply alone does not show that the report was taken in; the changed arrival time does.
    return waitForBridge([&] { return app->wpsBridge().lastBridgeReceivedAt() != before; });
}

QJsonObject CoordinatorRig::wpsPoll(const QString &client, qint64 since)
{
    // The name is escaped so that it stays one query value: "a b&c" is sent as "a%20b%26c".
    const QByteArray target = "/api/wps-command?since=" + QByteArray::number(since) + "&client="
                              + QUrl::toPercentEncoding(client);
    return QJsonDocument::fromJson(toBridge("GET", target).body).object();
}

// The file name is worked out from the same clock the application reads, so `wallTime` must not
// change in between: 14:32:10 on 1 May 2024 gives rehearsal-20240501-143210.md. The text is empty
// when no such file can be opened.
QString CoordinatorRig::exportReport()
{
    app->vm().onExportRehearsalReport();
    const QString name = QStringLiteral("Documents/奎若彩排复盘/rehearsal-%1.md")
                             .arg(wallTime.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QFile report(home.filePath(name));
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(report.readAll());
}

QMap<qint64, qint64> CoordinatorRig::reportVisits(const QString &report)
{
    // A row such as "| 第 7 页 | 01:05 | 2 |" gives page 7 with 2 visits. The multiline option lets
    // ^ match at every line; lines of another shape are passed over, and a page listed twice keeps
    // its last row.
    static const QRegularExpression row(QStringLiteral("^\\| 第 (\\d+) 页 \\| [0-9:]+ \\| (\\d+) \\|"),
                                        QRegularExpression::MultilineOption);
    QMap<qint64, qint64> visits;
    for (auto match = row.globalMatch(report); match.hasNext();) {
        const auto found = match.next();
        visits.insert(found.captured(1).toLongLong(), found.captured(2).toLongLong());
    }
    return visits;
}

// Asks without a client or a starting point, unlike `wpsPoll`. The result is empty when the body
// is not a JSON object or has no command.
QString CoordinatorRig::wpsCommand()
{
    const HttpReply reply = toBridge("GET", "/api/wps-command");
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("command")).toString();
}
