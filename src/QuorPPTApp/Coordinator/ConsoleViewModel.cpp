/*
 * Backs the console values that need more than a compare and a signal. Target minutes and cue
 * volume are loaded from the settings at construction and written back on each set; the page timer
 * also yields a text, and the log list is trimmed as it grows. Signals go out after the new value
 * is in place.
 */
#include "ConsoleViewModel.h"

#include "Log.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QTime>
#include <limits>

namespace {

const QString targetMinutesKey = QStringLiteral("QuorTargetMinutes");
const QString cueVolumeKey = QStringLiteral("QuorCueVolume");

int storedInteger(const Settings &settings, const QString &key, int fallback)
{
    const auto stored = settings.integer(key);
    // The stored integer may be wider than int; without this check the cast would silently turn it
    // into another number.
    if (!stored || *stored < std::numeric_limits<int>::min() || *stored > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*stored);
}

} // namespace

ConsoleViewModel::ConsoleViewModel(Settings &settings, QObject *parent)
    : QObject(parent),
      settings_(settings),
      targetMinutes_(storedInteger(settings, targetMinutesKey, 45)),
      cueVolume_(storedInteger(settings, cueVolumeKey, 50))
{
}

void ConsoleViewModel::setTargetMinutes(int minutes)
{
    const bool changed = targetMinutes_ != minutes;
    targetMinutes_ = minutes;
    // Written even when unchanged, so a value that so far was only the fallback gets stored once
    // it is set.
    settings_.setValue(targetMinutesKey, minutes);
    if (changed)
        Q_EMIT targetMinutesChanged();
}

void ConsoleViewModel::setPageElapsedSeconds(int seconds)
{
    if (pageElapsedSeconds_ == seconds)
        return;
    pageElapsedSeconds_ = seconds;
    Q_EMIT pageElapsedSecondsChanged();
}

QString ConsoleViewModel::formattedPageElapsed() const
{
    // Two digits are a minimum: 125 gives 02:05 and 6000 gives 100:00.
    return QStringLiteral("本页 %1:%2")
        .arg(pageElapsedSeconds_ / 60, 2, 10, QLatin1Char('0'))
        .arg(pageElapsedSeconds_ % 60, 2, 10, QLatin1Char('0'));
}

void ConsoleViewModel::setCueVolume(int percent)
{
    const bool changed = cueVolume_ != percent;
    cueVolume_ = percent;
    settings_.setValue(cueVolumeKey, percent);
    if (changed)
        Q_EMIT cueVolumeChanged();
}

void ConsoleViewModel::appendLog(const QString &message)
{
    Log::info(QStringLiteral("Log"), message);
    logs_.append({QUuid::createUuid(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), message});
    // The 251st line triggers the trim: 51 go, 200 stay, and the next trim is 51 appends away.
    if (logs_.size() > logLimit)
        logs_.remove(0, logs_.size() - logKeep);
    Q_EMIT logsChanged();
}

QString ConsoleViewModel::appVersion()
{
    // Settled on the first call; an application version set later is not seen.
    static const QString version = [] {
        const QString configured = QCoreApplication::applicationVersion();
        return configured.isEmpty() ? QStringLiteral("4.1.7") : configured;
    }();
    return version;
}
