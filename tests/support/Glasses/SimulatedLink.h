#pragma once

#include "Glasses/BleCentralService.h"
#include "SimulatedGlasses.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Time/VirtualTime.h"

#include <atomic>
#include <memory>
#include <vector>

class SerialLookup;

// The glasses link wired to simulated glasses in virtual time, recording everything it
// reports to the coordinator. Configure the glasses, settings and lookup, then start().
struct SimulatedLink
{
    struct Status
    {
        bool connected;
        QString text;
        double at; // virtual seconds since the loop began
    };

    static inline const QString linkLabel = QStringLiteral("com.quor.mivodrane.ble");

    SimulatedLink();

    // Creates the link (once) and wires every callback.
    void makeLink();
    void start();
    bool runUntilReady(double maxSeconds = 10);
    bool runUntilStatus(const QString &text, double maxSeconds);
    QStringList statusTexts() const;
    // Virtual seconds since the loop began, now and at a time point.
    double now() const { return loop.elapsed(); }
    double at(TimePoint point) const { return secondsBetween(began, point); }

    VirtualTimeLoop loop;
    const TimePoint began = loop.now();
    std::unique_ptr<VirtualScheduler> queue;
    MemorySettings settings;
    std::shared_ptr<SimulatedRadio> radio;
    std::shared_ptr<SimulatedGlasses> glasses;
    std::shared_ptr<SerialLookup> serialLookup;
    std::atomic<bool> presenting{false};

    std::vector<Status> statuses;
    QStringList logs;
    std::vector<GlassesAction> actions;
    std::vector<DisplaySettings> snapshots;
    std::vector<QList<BleCentralService::GlassesChoice>> choices;
    // Callbacks that ran elsewhere than promised (main, or the link queue for the provider).
    int callbacksOnWrongThread = 0;

    std::shared_ptr<BleCentralService> link;
};
