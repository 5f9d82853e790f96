/*
 * Turns the end of a serial number into the full one by running adb twice: once to list devices
 * and pick the first whose serial ends in the suffix, then once to ask that device for its own
 * property. Each lookup is posted to the queue and runs there through to its completion, so the
 * cache needs no lock. All runs share one cancellation object with stop(), so another thread can
 * end a command that is blocking the queue.
 */
#include "SerialLookup.h"

#include "TextRules.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {
// A device list and one property: anything larger is not adb talking.
constexpr qint64 outputCap = 64 * 1024;
}

std::shared_ptr<SerialLookup> SerialLookup::create(Scheduler &queue, QString adbProgram,
                                                   double commandTimeout)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SerialLookup>(new SerialLookup(queue, std::move(adbProgram), commandTimeout));
}

SerialLookup::SerialLookup(Scheduler &queue, QString adbProgram, double commandTimeout)
    : queue_(queue), adbProgram_(std::move(adbProgram)), commandTimeout_(commandTimeout)
{
}

void SerialLookup::fullSerial(const QString &suffix, Completion completion)
{
    queue_.post(weakly(shared_from_this(), [suffix, completion](SerialLookup &self) {
        const std::optional<QString> serial = self.lookUp(suffix);
        if (completion)
            completion(serial);
    }));
}

void SerialLookup::stop()
{
    processes_->cancel();
}

std::optional<QString> SerialLookup::lookUp(const QString &suffix)
{
    Q_ASSERT(queue_.isCurrent());
    if (const auto cached = cache_.constFind(suffix); cached != cache_.cend())
        return *cached;
    const std::optional<QString> adb = adbPath();
    if (!adb)
        return std::nullopt;
    const std::optional<QString> devices = run(*adb, {QStringLiteral("devices")}, commandTimeout_);
    if (!devices)
        return std::nullopt;
    QString device;
    for (const QString &serial : deviceSerials(*devices)) {
        // Only the listed serial is uppercased: "c7f2a" matches the suffix "7F2A", but a suffix
        // passed as "7f2a" would match nothing.
        if (serial.toUpper().endsWith(suffix)) {
            device = serial;
            break;
        }
    }
    if (device.isEmpty())
        return std::nullopt;
    const std::optional<QString> property =
        run(*adb, {QStringLiteral("-s"), device, QStringLiteral("shell"), QStringLiteral("getprop"),
                   QStringLiteral("ro.serialno")},
            commandTimeout_);
    // run() returns absent for a cancel as well as a failure. Without this check a stop during
    // getprop would cache the listed serial as the answer.
    if (processes_->isCancelled())
        return std::nullopt;
    const QString full = property ? TextRules::trimmed(*property) : QString();
    const QString result = full.isEmpty() ? device : full;
    cache_.insert(suffix, result);
    return result;
}

std::optional<QString> SerialLookup::adbPath() const
{
    const QFileInfo info(adbProgram_);
    if (adbProgram_.isEmpty() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    return adbProgram_;
}

std::optional<QString> SerialLookup::run(const QString &program, const QStringList &arguments,
                                         double timeout) const
{
    ProcessOptions options;
    options.timeout = timeout;
    options.outputCap = outputCap;
    options.cancellation = processes_;
    const ProcessResult result = ProcessRunner::run(program, arguments, options);
    if (!result.started || result.cancelled)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(result.standardOutput);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList SerialLookup::deviceSerials(const QString &devicesOutput)
{
    QStringList serials;
    for (const QString &line : devicesOutput.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t', Qt::SkipEmptyParts);
        // "c7f2a", a tab and "device" give "c7f2a". adb's heading has no tab and so only one
        // field, and states such as "offline" or "unauthorized" fail the second test.
        if (fields.size() >= 2 && fields[1].contains(QStringLiteral("device")))
            serials.append(TextRules::trimmedSpacesAndTabs(fields[0]));
    }
    return serials;
}
