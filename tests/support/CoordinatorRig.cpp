#include "CoordinatorRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

CoordinatorRig::CoordinatorRig()
{
    // Synthetic keys reach the frontmost fake application; making one frontmost brings it forward.
    input.onKeyPress = [this](quint16 keyCode) {
        if (workspace.frontmostPid() == keynotePid)
            scripts.pressKey(FakeKeynote::processName, keyCode);
        else if (workspace.frontmostPid() == powerPointPid)
            scripts.pressKey(FakePowerPoint::processName, keyCode);
    };
    accessibility.onSetAttribute = [this](qint32 pid, const QString &name, const AccessibilityValue &value) {
        if (name == QLatin1String("AXFrontmost") && value == AccessibilityValue(true))
            workspace.setFrontmost(pid);
    };
}

CoordinatorRig::~CoordinatorRig()
{
    if (app)
        app->applicationWillTerminate();
    app.reset();
}

void CoordinatorRig::launch()
{
    // Nothing here may reach a real adb or another process's files.
    ProgramPaths programs;
    programs.adb = home.filePath(QStringLiteral("no-adb"));
    programs.lsof = home.filePath(QStringLiteral("no-lsof"));
    programs.unzip = ProgramPaths::standard().unzip;
    app = AppDelegate::create({
        .main = loop.main(),
        .linkQueue = *linkQueue,
        .serialLookupQueue = *serialLookupQueue,
        .officeQueue = *officeQueue,
        .background = *background,
        .settings = settings,
        .workspace = workspace,
        .scripts = scripts,
        .accessibility = accessibility,
        .input = input,
        .windowList = windowList,
        .windowCapture = windowCapture,
        .audio = audio,
        .wifi = wifi,
        .makeCentral = [radio = radio] { return radio->open(); },
        .programs = programs,
        .officeSleep = [](double) {},
        .pageVision = nullptr,
        .homeFolder = home.path(),
        .temporaryFolder = temporary.path(),
        .wpsBridgeMain = &bridgeMain,
        .wpsBridgePort = 0,
        .documentsFolder = home.filePath(QStringLiteral("Documents")),
        .openUrl = [this](const QUrl &url) { opened.append(url); },
        .wallClock = [this] { return wallTime; },
        .processEnvironment = processEnvironment,
    });
    app->applicationDidFinishLaunching();
    loop.runUntilIdle();
}

void CoordinatorRig::openKeynote(const QString &title, const QStringList &notes, bool playing)
{
    workspace.launch({keynotePid, QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("Keynote"),
                      QStringLiteral("/Applications/Keynote.app"), ActivationPolicy::regular});
    workspace.setFrontmost(keynotePid);
    scripts.keynoteTargets = {QStringLiteral("application id \"com.apple.iWork.Keynote\"")};
    scripts.frontmostProcess = FakeKeynote::processName;
    scripts.keynote.hasDocument = true;
    scripts.keynote.title = title;
    scripts.keynote.slide = 1;
    scripts.keynote.slideCount = notes.size();
    scripts.keynote.playing = playing;
    scripts.keynote.notes.clear();
    for (const QString &text : notes)
        scripts.keynote.notes.append(ScriptValue::fromText(text));
}

void CoordinatorRig::openPowerPoint(const QString &title, const QStringList &notes, bool playing)
{
    workspace.launch({powerPointPid, QStringLiteral("com.microsoft.Powerpoint"), QStringLiteral("Microsoft PowerPoint"),
                      QStringLiteral("/Applications/Microsoft PowerPoint.app"), ActivationPolicy::regular});
    workspace.setFrontmost(powerPointPid);
    scripts.powerPointTargets = {QStringLiteral("application id \"com.microsoft.Powerpoint\"")};
    scripts.frontmostProcess = FakePowerPoint::processName;
    FakePowerPoint &deck = scripts.powerPoint;
    deck.hasPresentation = true;
    deck.title = title;
    deck.fullName = title; // unsaved: notes come slide by slide from PowerPoint itself
    deck.selectedSlide = 1;
    deck.slideCount = notes.size();
    deck.hasShowWindow = playing;
    deck.showPosition = 1;
    deck.notes.clear();
    for (const QString &text : notes)
        deck.notes.append(ScriptValue::fromText(text));
    if (playing) {
        // A show covers the screen: the window list tells so.
        windowCapture.setWindows(QList<ShareableWindow>{{7, powerPointPid, 0, QRectF(0, 0, 1440, 900)}});
    }
}

void CoordinatorRig::quitKeynote()
{
    workspace.quit(keynotePid);
    scripts.keynoteTargets.clear();
}

bool CoordinatorRig::runUntilConnected(double maxSeconds)
{
    const bool ready = loop.runUntil([this] { return app->vm().isConnected(); }, maxSeconds);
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
