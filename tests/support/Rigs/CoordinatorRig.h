#pragma once

#include "Coordinator/AppDelegate.h"
#include "FakeFacilities.h"
#include "support/Http/LoopbackClient.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Time/VirtualMainInbox.h"
#include "support/Time/VirtualTime.h"

#include <QJsonArray>
#include <QUrl>
#include <memory>

// The coordinator's threads in virtual time, made before the fakes that run on them.
struct VirtualQueues
{
    VirtualTimeLoop loop;
    std::unique_ptr<VirtualScheduler> linkQueue = loop.makeScheduler(QStringLiteral("com.quor.mivodrane.ble"));
    std::unique_ptr<VirtualScheduler> serialLookupQueue = loop.makeScheduler(QStringLiteral("com.quor.mivodrane.serial.lookup"));
    std::unique_ptr<VirtualScheduler> officeQueue = loop.makeScheduler(QStringLiteral("com.quor.mivodrane.office-control"));
    std::unique_ptr<VirtualScheduler> background = loop.makeScheduler(QStringLiteral("background"));
    std::unique_ptr<VirtualScheduler> relayQueue = loop.makeScheduler(QString::fromLatin1(RelayClient::queueLabel));
};

// The whole coordinator in virtual time: every queue a virtual scheduler, the glasses
// simulated, Keynote and PowerPoint answering as their fakes, the WPS bridge real on
// 127.0.0.1 in a temporary home. Set the knobs, then launch().
struct CoordinatorRig : VirtualQueues, FakeFacilities
{
    CoordinatorRig();
    ~CoordinatorRig();
    CoordinatorRig(const CoordinatorRig &) = delete;
    CoordinatorRig &operator=(const CoordinatorRig &) = delete;

    // Creates the coordinator and runs its launch sequence.
    void launch();
    // WPS Office is running, and in front.
    void bringWpsToFront();
    // Runs until the glasses report the link ready, and the messages it produced are handled.
    bool runUntilConnected(double maxSeconds = 10);
    // The glasses send a text on their key channel; runs until it is handled.
    void glassesSend(const QString &text);
    // Real time passes for the WPS bridge's own thread while virtual time stands still and
    // its posts are taken: until `condition` holds.
    bool waitForBridge(const std::function<bool()> &condition);

    // The WPS add-on's side of the bridge: a page report, and the command it would poll.
    bool reportWpsPage(qint64 current, qint64 total, const QString &mode, qint64 blank, const QString &file);
    QString wpsCommand();
    // One command poll of the add-on session `client`, whose last executed sequence is
    // `since`, as its script sends it: the slot it gets back.
    QJsonObject wpsPoll(const QString &client, qint64 since);

    // Exports the rehearsal report from the console and reads back the file it wrote.
    QString exportReport();
    // Visits of every page in the report, by page, as its table gives them.
    static QMap<qint64, qint64> reportVisits(const QString &report);

    // One request to the WPS bridge as the add-on sends it, with its token.
    HttpReply toBridge(const QByteArray &method, const QByteArray &target, const QByteArray &body = {});

    // The relay server opens `room` with `key` and hands out what relaySend gives it, each
    // command once, with the next poll. Set before launch.
    void serveRelay(const QString &room, const QString &key);
    // The phone posts a command on the relay's page; runs until a poll has delivered it.
    void relaySend(const QJsonObject &command);
    // The presenter state sent with the last poll.
    RelayClient::Status lastRelayStatus() const;

    // A phone on the published phone console link sends a request, as the page would;
    // what the server made of it is handled on the virtual main thread before it returns.
    HttpReply phoneSend(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                        const PhoneRequestHeaders &headers = {});

    QStringList logMessages() const;
    bool hasLogged(const QString &message) const { return logMessages().contains(message); }
    double now() const { return loop.elapsed(); }

    VirtualMainInbox bridgeMain{loop.main()};

    QProcessEnvironment processEnvironment;
    // The desktop shows status-bar items.
    bool systemTray = true;
    // How often the coordinator asked the application to quit.
    int quitRequests = 0;
    QList<QUrl> opened;
    QDateTime wallTime = QDateTime(QDate(2026, 12, 17), QTime(14, 30, 5));

    std::shared_ptr<AppDelegate> app;

private:
    quint16 bridgePort_ = 0;
    QString bridgeToken_;
    QJsonArray relayCommands_;
    qint64 relayCursor_ = 0;
};
