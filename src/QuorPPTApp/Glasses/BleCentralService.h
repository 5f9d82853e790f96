#pragma once

#include "BleCentral.h"
#include "Clock.h"
#include "DisplaySettings.h"
#include "GlassesAction.h"
#include "PageState.h"
#include "Scheduler.h"

#include <QList>
#include <QMap>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class SerialLookup;
class Settings;

// The Bluetooth LE central of the glasses: finds them, connects, performs the session
// handshake, keeps the link alive, writes every frame and delivers the deck's notes one
// acknowledged frame at a time, and hands what the glasses send up to the coordinator.
//
// Every private field but the published facts belongs to the link's queue: radio callbacks, timers
// and the work of every operation run there. Operations may be called from any thread and
// return at once, except sendPresenterForward, which waits for the queue. Callbacks reach the
// coordinator on the main scheduler, except isPresentingProvider, which is asked on the
// link's queue. Set the callbacks before start().
class BleCentralService final : public std::enable_shared_from_this<BleCentralService>
{
public:
    struct DiscoveredGlasses
    {
        QString id;
        QString name;
        QString serialSuffix;
        qint64 rssi = 0;
        TimePoint lastSeen;
    };

    struct GlassesChoice
    {
        QString id;
        QString title;
        qint64 rssi = 0;
        bool isConnected = false;
        friend bool operator==(const GlassesChoice &, const GlassesChoice &) = default;
    };

    struct Environment
    {
        Scheduler &queue; // the link's own serial queue
        Scheduler &main;  // where the coordinator's callbacks run
        Settings &settings;
        // Called once, on the link's queue, by start().
        std::function<std::shared_ptr<BleCentral>()> makeCentral;
        // Absent: the full serial is never looked up over adb.
        std::shared_ptr<SerialLookup> serialLookup;
    };

    static std::shared_ptr<BleCentralService> create(Environment environment);
    ~BleCentralService();
    BleCentralService(const BleCentralService &) = delete;
    BleCentralService &operator=(const BleCentralService &) = delete;

    std::function<void(bool connected, const QString &status)> onStatusChanged;
    std::function<void(const QList<GlassesChoice> &choices)> onChoicesChanged;
    std::function<void(const GlassesAction &action)> onActionReceived;
    std::function<void(const DisplaySettings &settings)> onDisplaySnapshot;
    std::function<void(const QString &line)> onLog;
    // Asked on the link's queue for every page-state frame; must not wait on the main thread.
    std::function<bool()> isPresentingProvider;

    void start();
    void disconnectAndRescan(const QString &reason);
    void connect(const QString &identifier);

    void sendPageState(const PageState &state, bool force);
    void sendDisplaySettings(const DisplaySettings &settings);
    void sendDirectorCue(const QString &text);
    // onFailure runs on the main scheduler when the cue cannot be written.
    void sendPhoneDirectorCue(const QString &cueId, const QString &text, std::function<void()> onFailure);
    // Waits for the link's queue; true when the frame was written.
    bool sendPresenterForward(const QString &token, const QString &action);
    void syncScripts(qint64 totalPages, const QMap<qint64, QString> &notes, qint64 currentPage,
                     bool force);

    // A blank nickname removes the stored one.
    void renameCurrentGlasses(const QString &nickname);

    // The published facts: a consistent copy, readable from any thread.
    bool isReady() const;
    bool supportsEndState() const;
    std::optional<QString> connectedFriendlyName() const;
    QString connectedSerialFull() const;
    QString connectedSerialTail() const;
    std::optional<QString> connectedNickname() const;

    // The last four numerals of the name (three when it has only three), else the last four
    // characters of the fallback uppercased, else empty.
    static QString serialCode(const QString &name, const QString &fallback);
    // The serial suffix the glasses advertise under the company identifier; "" otherwise.
    static QString serialSuffix(const std::optional<QByteArray> &manufacturerData);
    // The glasses advertise a suffix of at least this many bytes after the company identifier.
    static constexpr qsizetype advertisedSuffixBytes = 4;

    // From connect to the subscribed key channel; the radio itself never gives up.
    static constexpr double connectLimit = 10;
    // How long a scan waits for the remembered pair before it takes another pair heard.
    static constexpr double rememberedPairWindow = 10;
    // While notes are queued, one display-settings write (the newest value) per this long.
    static constexpr double displayPace = 0.105;
    static constexpr double sessionReadLimit = 5;
    static constexpr double handshakeLimit = 5;
    static constexpr double scriptFrameLimit = 5;
    static constexpr double sessionPollIdle = 3.5;
    static constexpr double timedOutReadIdle = 4.5;
    static constexpr qint64 sessionTimeoutsToDrop = 2;

private:
    static inline const QString lastSerialKey = QStringLiteral("QuorLastGlassesSerial");
    // The pair the user picked last, else the first ever connected to: its identifier and its
    // serial (the advertised suffix until a session value tells the whole one).
    static inline const QString lastPairKey = QStringLiteral("QuorLastGlassesPair");
    static inline const QString nicknamesKey = QStringLiteral("QuorGlassesNicknames");
    static inline const QString defaultName = QStringLiteral("奎若眼镜");

    struct Identity
    {
        std::optional<QString> friendlyName;
        QString serialFull;
        QString serialTail;
        std::optional<QString> nickname;
    };
    // What the identity is computed from; unchanged inputs give the identity already published.
    struct IdentityInputs
    {
        std::optional<QString> peripheral;
        std::optional<QString> name;
        QString connectedSerial;
        QString adbSerial;
        QString lastKnownSerial;
        QMap<QString, QString> nicknames;
        friend bool operator==(const IdentityInputs &, const IdentityInputs &) = default;
    };
    struct RememberedPair
    {
        QString id;
        QString serial;
        friend bool operator==(const RememberedPair &, const RememberedPair &) = default;
    };
    // What an outstanding write to the settings characteristic carries; its answers come in
    // the order the writes went out.
    enum class SettingsWrite { handshake, display, other };
    struct PublishedFacts
    {
        bool isReady = false;
        bool supportsEndState = false;
        Identity identity;
    };

    explicit BleCentralService(Environment environment);

    // Runs `work` on the link's queue while the link lives, then refreshes the published facts.
    template <typename Work>
    void onQueue(Work work);
    // Wraps a radio or timer callback the same way; the callback runs on the link's queue.
    template <typename Work>
    auto fromQueue(Work work);
    // Calls a coordinator callback on the main scheduler while the link lives.
    template <typename Call>
    void toMain(Call call);

    // Lifecycle (BleCentralService.cpp).
    void createCentral();
    void centralDidUpdateState(BleCentral::AdapterState state);
    void startScan();
    void stopScanning();
    void didDiscover(const BleCentral::Advertisement &advertisement);
    void didConnect(const QString &identifier);
    void didFailToConnect(const QString &identifier, const BleCentral::Error &error);
    void didDisconnect(const QString &identifier, const BleCentral::Error &error);
    void didDiscoverServices(const QString &identifier, const std::optional<QStringList> &services,
                             const BleCentral::Error &error);
    void didDiscoverCharacteristics(const QString &identifier,
                                    const std::optional<QStringList> &characteristics,
                                    const BleCentral::Error &error);
    void didUpdateNotificationState(const QString &identifier, bool isNotifying,
                                    const BleCentral::Error &error);
    void didUpdateValue(const QString &identifier, const QString &characteristic,
                        const std::optional<QByteArray> &value, const BleCentral::Error &error);
    void didWriteValue(const QString &identifier, const QString &characteristic,
                       const BleCentral::Error &error);
    void handleSessionValue(const QString &text);
    void performHandshake();
    void scheduleSessionRead();
    void sessionReadTimedOut();
    void sessionPollTick();
    void startTimers();
    void stopTimers();
    void resetConnectionState();
    void dropLink(const QString &reason);
    void switchTo(const QString &identifier);
    void beginAttempt(const QString &identifier);
    void abandonConnection(const QString &identifier);
    bool isCurrentAttempt(const QString &identifier) const;
    bool endsCurrentAttempt(const QString &identifier);
    bool isCurrentAndConnected(const QString &identifier) const;
    bool isLinkReady() const;
    void noteActivity();
    void emitLog(const QString &text);
    void emitStatus(bool connected, const QString &text);

    // Frames (BleCentralServiceWrites.cpp).
    bool isReadyFor(const std::optional<QString> &characteristic) const;
    void write(const std::optional<QString> &characteristic, const QByteArray &frame,
               BleCentral::WriteType type = BleCentral::WriteType::withResponse);
    void writeSettings(const QByteArray &frame, SettingsWrite kind = SettingsWrite::other);
    void writePendingDisplaySettings();
    void takeDisplaySlot();
    void didWriteDisplaySettings(const BleCentral::Error &error);
    void writePageState(const PageState &state, bool force);
    void didWritePageState(const BleCentral::Error &error);
    void writeHeartbeat();
    void rebuildScripts(qint64 totalPages, const QMap<qint64, QString> &notes, qint64 currentPage,
                        bool force);
    void pumpNextScriptFrame();
    void didWriteScriptFrame(const BleCentral::Error &error);
    void scriptWriteTimedOut();
    bool hasScriptTraffic() const;
    void handleKeyChannel(const QString &text);
    void handleDisplaySnapshot(const QString &text);
    void deliverDisplaySnapshot(const DisplaySettings &settings);

    // Identity (BleCentralServiceIdentity.cpp).
    QString friendlyName(const QString &name, const QString &serial) const;
    std::optional<QString> nicknameFor(const QString &code) const;
    QString currentName() const;
    QString currentSerialTail() const;
    QString currentSerialFull() const;
    void emitChoices();
    void startSerialLookup();
    void rename(const QString &nickname);
    bool isRemembered(const QString &identifier, const QString &advertisedSuffix) const;
    bool mayTakeAnotherPair() const;
    void rememberPair(const QString &identifier, const QString &serial);
    IdentityInputs identityInputs() const;
    Identity computeIdentity() const;
    void publishFacts();

    Environment env_;
    std::shared_ptr<BleCentral> central_;
    // As last reported: a pick or a rescan while it is not powered on does nothing.
    BleCentral::AdapterState adapterState_ = BleCentral::AdapterState::unknown;
    bool scanning_ = false;
    std::optional<TimePoint> scanStartedAt_;
    std::optional<RememberedPair> rememberedPair_;
    std::map<QString, DiscoveredGlasses> discovered_;
    std::optional<QString> connectedPeripheral_;
    // Every connect is an attempt with its own generation. Per peripheral, the attempts whose
    // terminal event is still to come, oldest first: the radio's events of a peripheral belong
    // to the oldest, so one of an attempt given up is told apart from the current one's.
    quint64 attempt_ = 0; // the generation of connectedPeripheral_'s attempt
    quint64 lastAttempt_ = 0;
    std::map<QString, std::deque<quint64>> openAttempts_;
    bool dropping_ = false; // the link cancelled the current attempt and waits for its end
    TimerHandle connectTimeout_;
    std::optional<QString> scriptChar_;
    std::optional<QString> stateChar_;
    std::optional<QString> keyChar_;
    std::optional<QString> sessionChar_;
    std::optional<QString> settingsChar_;
    std::optional<QString> displaySnapshotChar_;
    bool displayChangedSinceHandshake_ = false;
    bool supportsPauseState_ = false;
    bool supportsEndState_ = false;
    QString knownSessionId_;
    QString connectedSerial_;
    QString lastKnownSerial_;
    QString adbSerial_;
    QMap<QString, QString> nicknames_;
    QString clientSessionId_;
    QByteArray lastStateFrame_;
    // Page-state frames written with response and not answered yet, oldest first.
    std::deque<QByteArray> stateWrites_;
    std::deque<SettingsWrite> settingsWrites_;
    // Display settings: at most one write in flight, the newest value behind it.
    bool displayWriteInFlight_ = false;
    std::optional<QByteArray> pendingDisplayFrame_;
    std::optional<QByteArray> lastDisplayFrame_; // what the glasses hold from us, as far as known
    std::optional<TimePoint> nextDisplaySlot_;
    QString lastDeckSignature_;
    QString lastSyncedSessionId_;
    std::deque<QByteArray> pendingScriptFrames_;
    QString pendingDeckSignature_;
    bool scriptWriteInFlight_ = false;
    TimerHandle scriptWriteWatchdog_;
    TimerHandle sessionTimer_;
    TimerHandle heartbeatTimer_;
    TimerHandle pendingSessionReadTimeout_;
    TimerHandle handshakeTimeout_;
    bool handshakeComplete_ = false;
    std::optional<TimePoint> lastGattActivityAt_;
    qint64 consecutiveSessionReadTimeouts_ = 0;

    std::optional<IdentityInputs> publishedInputs_; // queue only
    mutable std::mutex factsLock_;
    PublishedFacts facts_;
};

template <typename Work>
void BleCentralService::onQueue(Work work)
{
    env_.queue.post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
            self->publishFacts();
        }
    });
}

template <typename Work>
auto BleCentralService::fromQueue(Work work)
{
    return [weak = weak_from_this(), work = std::move(work)](auto &&...args) {
        if (auto self = weak.lock()) {
            work(*self, std::forward<decltype(args)>(args)...);
            self->publishFacts();
        }
    };
}

template <typename Call>
void BleCentralService::toMain(Call call)
{
    env_.main.post([weak = weak_from_this(), call = std::move(call)] {
        if (auto self = weak.lock())
            call(*self);
    });
}
