#pragma once

#include "LoopbackClient.h"
#include "QtScheduler.h"
#include "Wps/WpsObjectModelBridge.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// A real WPS bridge on 127.0.0.1 for tests, its home and temporary folders in a temporary
// directory, with every console line and page report it handed to the main thread.
class RunningWpsBridge final
{
    // First, so that they go last: the bridge's own package folder lies inside.
    QTemporaryDir home_;
    QTemporaryDir temporary_;
    QString homeFolder_;

public:
    // With `homeFolder` the bridge uses that home instead of a fresh one (a second launch).
    explicit RunningWpsBridge(WpsBridgeEnvironment environment = {}, const QString &homeFolder = {});

    // Starts the listener and waits for its ready line; true once it is listening.
    bool start(quint16 port = 0, bool allowEphemeralFallback = false);
    // Runs the main thread's events until `condition` holds; gives up after 30 seconds, a
    // bound only a fault reaches (registering writes several files, which a busy machine can
    // take seconds over).
    bool waitFor(const std::function<bool()> &condition);

    // Host and token headers of a request the add-on would send; `extra` lines are added.
    QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                       const QByteArray &extra = {}, bool withToken = true) const;
    HttpReply send(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                   const QByteArray &extra = {}, bool withToken = true) const;
    // Asks for `path`, a route not asked for before, and waits for its console line: every
    // line the bridge handed over before has arrived by then.
    bool logsAfter(const QByteArray &path);

    QString homeFolder() const { return homeFolder_; }
    QString temporaryFolder() const { return temporary_.path(); }

    MainThreadScheduler mainThread;
    std::shared_ptr<WpsObjectModelBridge> bridge;
    quint16 port = 0;
    QString token; // read from the script the bridge serves
    QStringList logs;
    std::vector<WpsObjectModelBridge::WpsPagePayload> pages;
};
