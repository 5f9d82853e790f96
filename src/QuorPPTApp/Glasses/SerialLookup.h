#pragma once

#include "ProcessRunner.h"
#include "Scheduler.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Finds the full serial number of the connected glasses over adb, from the end of it that
// the glasses advertise. One lookup at a time on its own serial queue, where the cache of
// answers lives; adb blocks that queue for at most the timeout per command.
class SerialLookup final : public std::enable_shared_from_this<SerialLookup>
{
public:
    using Completion = std::function<void(const std::optional<QString> &serial)>;

    // queue: the lookup's own serial queue. adbProgram: where adb is on this machine.
    static std::shared_ptr<SerialLookup> create(Scheduler &queue, QString adbProgram,
                                                double commandTimeout = 5);

    // suffix: uppercased by the caller. The completion runs on the lookup's queue.
    void fullSerial(const QString &suffix, Completion completion);
    // Ends an adb run under way, from any thread; every lookup from then on completes with
    // absent without running adb. For the application's end.
    void stop();

    // The adb program when it is an executable file.
    std::optional<QString> adbPath() const;
    // Standard output of a run (what it printed before a timeout, too); absent when the
    // program could not start, printed no UTF-8 or was stopped.
    std::optional<QString> run(const QString &program, const QStringList &arguments,
                               double timeout) const;
    // The serials of attached devices in state "device", in the order adb lists them.
    static QStringList deviceSerials(const QString &devicesOutput);

private:
    SerialLookup(Scheduler &queue, QString adbProgram, double commandTimeout);
    std::optional<QString> lookUp(const QString &suffix);

    Scheduler &queue_;
    const QString adbProgram_;
    const double commandTimeout_;
    QMap<QString, QString> cache_; // only touched on queue_; misses are not kept
    const std::shared_ptr<ProcessCancellation> processes_ = std::make_shared<ProcessCancellation>();
};
