#pragma once

#include "Scheduler.h"

#include <QString>
#include <QStringList>

struct CoordinatorRig;

// The WPS add-on in a running slide show, on the rig's real bridge at the script's own
// cadence in virtual time: a page report every 200 ms, a command poll 150 ms after each
// answer (500 ms after a failed one), every newer command run on its show at once. Like the
// script, each report says how far it has taken the command slot.
class SimulatedWpsAddon final
{
public:
    SimulatedWpsAddon(CoordinatorRig &rig, qint64 slides, QString file);
    ~SimulatedWpsAddon() { stop(); }
    SimulatedWpsAddon(const SimulatedWpsAddon &) = delete;
    SimulatedWpsAddon &operator=(const SimulatedWpsAddon &) = delete;

    // The first report and the first poll go out now; not from a task of the rig's loop.
    void start();
    void stop();

    // The show as WPS holds it.
    qint64 position = 1;
    qint64 slides = 0;
    qint64 blank = 0;
    QString file;
    const QString client = QStringLiteral("wps-5eed0001");
    // The last sequence taken from the slot, the commands run, in order, and the polls made.
    qint64 taken = 0;
    QStringList executed;
    int polls = 0;

private:
    void report();
    void poll();
    void execute(const QString &command);

    CoordinatorRig &rig_;
    qint64 stateSequence_ = 0;
    TimerHandle reportTimer_;
    TimerHandle pollTimer_;
};
