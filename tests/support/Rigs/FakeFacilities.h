#pragma once

#include "Coordinator/AppDelegate.h"
#include "support/Fakes/FakeAccessibility.h"
#include "support/Fakes/FakeAudioOutput.h"
#include "support/Fakes/FakeInputEvents.h"
#include "support/Fakes/FakeScriptHost.h"
#include "support/Fakes/FakeWifiInfo.h"
#include "support/Fakes/FakeWindows.h"
#include "support/Fakes/FakeWorkspace.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Glasses/SimulatedGlasses.h"
#include "support/Http/FakeRelaySession.h"

#include <QTemporaryDir>
#include <memory>

// Every facility the coordinator uses, as fakes: Keynote and PowerPoint answering their
// scripts, the simulated glasses' radio, a temporary home, and the rest recording.
struct FakeFacilities
{
    static constexpr qint32 keynotePid = 401;
    static constexpr qint32 powerPointPid = 402;

    // The coordinator's threads, whatever they run on.
    struct Queues
    {
        Scheduler &main;
        Scheduler &link;
        Scheduler &serialLookup;
        Scheduler &office;
        Scheduler &background;
        Scheduler &relay;
    };

    FakeFacilities(Scheduler &linkQueue, Scheduler &relayQueue, const Scheduler *mainThread = nullptr);

    // The coordinator's environment on these fakes: no window, no adb, no lsof, port 0 for
    // the WPS bridge, the fake relay server, the phone console on loopback, reports under
    // the temporary home.
    AppDelegate::Environment environment(const Queues &queues);

    // Keynote running with one deck of `notes.size()` slides, in front.
    void openKeynote(const QString &title, const QStringList &notes, bool playing);
    // PowerPoint running with one presentation, in front; a show window when `playing`.
    void openPowerPoint(const QString &title, const QStringList &notes, bool playing);
    void quitKeynote();
    // Notes as the glasses hold them: by 1-based page.
    static QMap<qint64, QString> byPage(const QStringList &notes);

    QTemporaryDir home;
    QTemporaryDir temporary;
    MemorySettings settings;
    FakeWorkspace workspace;
    FakeScriptHost scripts;
    FakeAccessibility accessibility;
    FakeInputEvents input;
    FakeWindowList windowList;
    FakeWindowCapture windowCapture;
    FakeAudioOutput audio;
    FakeWifiInfo wifi;
    std::shared_ptr<SimulatedRadio> radio;
    std::shared_ptr<SimulatedGlasses> glasses;
    // The LAN address the phone console publishes; it listens on loopback whatever this says.
    std::optional<QString> lanAddress = QStringLiteral("192.168.1.20");
    // The relay server: holds every request until a test gives it answers.
    std::shared_ptr<FakeRelaySession> relayServer;
};
