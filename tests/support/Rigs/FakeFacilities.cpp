/*
 * Models the desktop the coordinator works against: running applications, their slide decks, the
 * glasses and the machine's services. The constructor links the fakes, so that a key press or an
 * accessibility write changes the workspace or a deck as it would on a real desktop. environment()
 * then hands the same fakes to the coordinator, while the open and quit functions change their
 * state from the test's side. Workspace and script host are separate records of what is running,
 * so those functions update both.
 */
#include "FakeFacilities.h"

// The glasses are made from the radio, which works because members initialize in declaration order
// and radio is declared first. Both hooks keep `this`, so the object must stay at the address it
// was built at.
FakeFacilities::FakeFacilities(Scheduler &linkQueue, Scheduler &relayQueue, const Scheduler *mainThread)
    : wifi(QStringLiteral("Hotel Lobby"), mainThread),
      radio(SimulatedRadio::create(linkQueue)),
      glasses(radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:01"))),
      relayServer(std::make_shared<FakeRelaySession>(relayQueue))
{
    // Synthetic keys reach the frontmost fake application; making one frontmost brings it forward.
    input.onKeyPress = [this](quint16 keyCode) {
        // The workspace's frontmost pid decides who gets the key, not scripts.frontmostProcess;
        // with any other application in front the key is dropped.
        if (workspace.frontmostPid() == keynotePid)
            scripts.pressKey(FakeKeynote::processName, keyCode);
        else if (workspace.frontmostPid() == powerPointPid)
            scripts.pressKey(FakePowerPoint::processName, keyCode);
    };
    accessibility.onSetAttribute = [this](qint32 pid, const QString &name, const AccessibilityValue &value) {
        // Only a write of true moves an application forward; writing false, or another attribute,
        // leaves the workspace as it was.
        if (name == QLatin1String("AXFrontmost") && value == AccessibilityValue(true))
            workspace.setFrontmost(pid);
    };
}

// The lanAddress callback reads the member at each call, so a test can change it after launch, but
// this object must outlive the environment. The radio is captured as a shared pointer instead and
// keeps itself alive.
AppDelegate::Environment FakeFacilities::environment(const Queues &queues)
{
    // Nothing here may reach a real adb, another process's files or the network.
    ProgramPaths programs = ProgramPaths::debian();
    // Both names point into the fresh temporary home, where nothing here creates them.
    programs.adbCandidates = {home.filePath(QStringLiteral("no-adb"))};
    programs.lsof = home.filePath(QStringLiteral("no-lsof"));
    // Designated initializers have to follow the order in which Environment declares its fields.
    // The result is returned by value, so a caller can replace the empty or do-nothing entries
    // before using it.
    return {
        .main = queues.main,
        .linkQueue = queues.link,
        .serialLookupQueue = queues.serialLookup,
        .officeQueue = queues.office,
        .background = queues.background,
        .relayQueue = queues.relay,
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
        .relaySession = relayServer,
        // The phone console on loopback, publishing a made-up LAN address.
        .director = {.lanAddress = [this] { return lanAddress; }, .listenAddress = QHostAddress::LocalHost},
        .programs = programs,
        .officeSleep = [](double) {},
        .pageVision = nullptr,
        .homeFolder = home.path(),
        .temporaryFolder = temporary.path(),
        .wpsBridgeMain = nullptr,
        .wpsBridgePort = 0,
        .documentsFolder = home.filePath(QStringLiteral("Documents")),
        .openUrl = {},
        .wallClock = [] { return QDateTime::currentDateTime(); },
        .processEnvironment = {},
        .hasSystemTray = [] { return true; },
        .quit = [] {},
    };
}

// Shifts the list's 0-based index to a page number: {"a", "b"} becomes 1 to "a" and 2 to "b". An
// empty note still keeps its page, and an empty list gives an empty map.
QMap<qint64, QString> FakeFacilities::byPage(const QStringList &notes)
{
    QMap<qint64, QString> map;
    for (qsizetype i = 0; i < notes.size(); ++i)
        map.insert(i + 1, notes[i]);
    return map;
}

void FakeFacilities::openKeynote(const QString &title, const QStringList &notes, bool playing)
{
    workspace.launch({keynotePid, QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("Keynote"),
                      QStringLiteral("/Applications/Keynote.app"), ActivationPolicy::regular});
    workspace.setFrontmost(keynotePid);
    scripts.keynoteTargets = {QStringLiteral("application id \"com.apple.iWork.Keynote\"")};
    scripts.frontmostProcess = FakeKeynote::processName;
    scripts.keynote.hasDocument = true;
    scripts.keynote.title = title;
    scripts.keynote.slide = 1;
    // The notes set the deck's length, so a slide without notes needs an empty string in the list:
    // {"a", "", "c"} makes three slides.
    scripts.keynote.slideCount = notes.size();
    scripts.keynote.playing = playing;
    // Without the clear, opening a second deck would append its notes after those of the first.
    scripts.keynote.notes.clear();
    for (const QString &text : notes)
        scripts.keynote.notes.append(ScriptValue::fromText(text));
}

void FakeFacilities::openPowerPoint(const QString &title, const QStringList &notes, bool playing)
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
    // `playing` only decides whether a show window exists; the selected slide and the show
    // position both start at 1.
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

// The deck's fields in scripts.keynote stay as they were; the next openKeynote() overwrites those
// it sets.
void FakeFacilities::quitKeynote()
{
    workspace.quit(keynotePid);
    scripts.keynoteTargets.clear();
}
