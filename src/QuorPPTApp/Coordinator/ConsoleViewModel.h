/*
 * Ties the console's display to the rest of the application in both directions: state comes in
 * through setters that emit a signal when the value differs, and actions go out through
 * std::function members. Plain fields are generated whole by one macro, from the property down to
 * the storage; those that are persisted, have a derived text or grow as a list are written out by
 * hand. The two directions are not linked here: no setter calls a callback, so whoever handles an
 * action has to publish the resulting state itself.
 */
#pragma once

#include "DisplaySettings.h"
#include "Glasses/BleCentralService.h"
#include "Presentation/PresentationController.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

class Settings;

// A published field: a Qt property with its getter, a setter that tells observers of a
// change, and a change signal.
#define QUOR_PUBLISHED(Type, name, Name)                                                       \
    Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)                        \
public:                                                                                         \
    const Type &name() const { return name##_; }                                                \
    void set##Name(const Type &value)                                                           \
    {                                                                                           \
        if (name##_ == value)                                                                   \
            return;                                                                             \
        name##_ = value;                                                                        \
        Q_EMIT name##Changed();                                                                 \
    }                                                                                           \
    Q_SIGNAL void name##Changed();                                                              \
                                                                                                \
private:                                                                                        \
    Type name##_

// The console's observable state and the callbacks through which the console acts. Lives
// on the main thread; the coordinator writes almost every field and sets every callback.
class ConsoleViewModel final : public QObject
{
    Q_OBJECT

public:
    struct LogEntry
    {
        // Random for each append, so two lines with equal time and text stay distinct entries,
        // also under operator==, which compares the id too.
        QUuid id;
        QString timestamp; // "HH:mm:ss", local time of the append
        QString message;
        bool operator==(const LogEntry &) const = default;
    };

    // The gap between the two limits keeps a full log from being trimmed on every append. logKeep
    // has to stay at or below logLimit, or the count to remove could turn negative.
    static constexpr int logLimit = 250;
    static constexpr int logKeep = 200;

    explicit ConsoleViewModel(Settings &settings, QObject *parent = nullptr);

    // The macro ends in the bare member declaration, so the initializer written after it lands on
    // the field. It also leaves the access at private, which is why each hand-written block below
    // reopens public.
    QUOR_PUBLISHED(bool, isConnected, IsConnected) = false;
    QUOR_PUBLISHED(QString, bleStatusText, BleStatusText) = QStringLiteral("初始化蓝牙中…");
    QUOR_PUBLISHED(QString, glassesProfileText, GlassesProfileText);
    QUOR_PUBLISHED(QString, glassesSerial, GlassesSerial);
    QUOR_PUBLISHED(QString, glassesNickname, GlassesNickname);
    QUOR_PUBLISHED(QString, glassesSerialTail, GlassesSerialTail);
    // The generated setter compares with ==, so the element type needs that operator; publishing
    // an equal list again emits nothing.
    QUOR_PUBLISHED(QList<BleCentralService::GlassesChoice>, glassesChoices, GlassesChoices);
    QUOR_PUBLISHED(QString, targetAppLabel, TargetAppLabel) = QStringLiteral("自动");
    QUOR_PUBLISHED(bool, supportsEndCap, SupportsEndCap) = false;
    QUOR_PUBLISHED(QString, activeAppName, ActiveAppName) = QStringLiteral("未连接演示");
    QUOR_PUBLISHED(QString, documentTitle, DocumentTitle) =
        QStringLiteral("打开 Keynote、PowerPoint 或 WPS 自动接管");
    // Same width as the page that onGotoSlide passes on, so no number is narrowed between the two.
    QUOR_PUBLISHED(qint64, currentPage, CurrentPage) = 0;
    QUOR_PUBLISHED(qint64, totalPages, TotalPages) = 0;
    QUOR_PUBLISHED(bool, isPresenting, IsPresenting) = false;
    QUOR_PUBLISHED(bool, isBlank, IsBlank) = false;
    QUOR_PUBLISHED(bool, isEnded, IsEnded) = false;
    QUOR_PUBLISHED(bool, scriptHidden, ScriptHidden) = false;
    QUOR_PUBLISHED(int, notesSyncedCount, NotesSyncedCount) = 0;
    QUOR_PUBLISHED(QString, currentNoteText, CurrentNoteText);
    QUOR_PUBLISHED(QString, nextSlideCueText, NextSlideCueText);

    // Persisted under QuorTargetMinutes on every set.
    Q_PROPERTY(int targetMinutes READ targetMinutes WRITE setTargetMinutes NOTIFY targetMinutesChanged)
public:
    int targetMinutes() const { return targetMinutes_; }
    // Not generated by the macro because it also stores the value, which it does before it emits.
    // It does not call onSetTargetMinutes.
    void setTargetMinutes(int minutes);
    Q_SIGNAL void targetMinutesChanged();

    QUOR_PUBLISHED(int, elapsedSeconds, ElapsedSeconds) = 0;

    // The number and its text share one signal: a new second refreshes both, and no separate text
    // is kept that could fall out of step.
    Q_PROPERTY(int pageElapsedSeconds READ pageElapsedSeconds WRITE setPageElapsedSeconds
                   NOTIFY pageElapsedSecondsChanged)
    // "本页 mm:ss" of the page timer.
    Q_PROPERTY(QString formattedPageElapsed READ formattedPageElapsed NOTIFY pageElapsedSecondsChanged)
public:
    int pageElapsedSeconds() const { return pageElapsedSeconds_; }
    void setPageElapsedSeconds(int seconds);
    Q_SIGNAL void pageElapsedSecondsChanged();
    QString formattedPageElapsed() const;

    QUOR_PUBLISHED(bool, timerRunning, TimerRunning) = false;
    // Brightness and font scale are doubles here while onDisplayChanged takes whole numbers;
    // whoever calls it converts.
    QUOR_PUBLISHED(double, brightness, Brightness) = 50;
    QUOR_PUBLISHED(double, fontScale, FontScale) = 100;
    // This field and the three after it start from DisplaySettings::defaults(), so a change of the
    // defaults there reaches the console without an edit here.
    QUOR_PUBLISHED(QString, gazeOffset, GazeOffset) = DisplaySettings::defaults().gazeOffset;
    QUOR_PUBLISHED(bool, tiltAutoHide, TiltAutoHide) = DisplaySettings::defaults().tiltAutoHide;
    QUOR_PUBLISHED(bool, earWhisper, EarWhisper) = DisplaySettings::defaults().earWhisper;
    QUOR_PUBLISHED(bool, ecoMode, EcoMode) = DisplaySettings::defaults().ecoMode;
    QUOR_PUBLISHED(int, voiceRateCpm, VoiceRateCpm) = 240;

    // Persisted under QuorCueVolume on every set.
    Q_PROPERTY(int cueVolume READ cueVolume WRITE setCueVolume NOTIFY cueVolumeChanged)
public:
    int cueVolume() const { return cueVolume_; }
    void setCueVolume(int percent);
    Q_SIGNAL void cueVolumeChanged();

    // To the setter's comparison, absent and present but empty are different values: going from
    // nothing to an empty QUrl emits a change.
    QUOR_PUBLISHED(std::optional<QUrl>, directorLink, DirectorLink);
    QUOR_PUBLISHED(std::optional<QString>, directorMessage, DirectorMessage);
    QUOR_PUBLISHED(bool, presenterTapReady, PresenterTapReady) = false;
    QUOR_PUBLISHED(bool, showDiagnostics, ShowDiagnostics) = false;
    QUOR_PUBLISHED(bool, showScanReminder, ShowScanReminder) = false;
    QUOR_PUBLISHED(bool, showOnboarding, ShowOnboarding) = false;
    QUOR_PUBLISHED(bool, showPreflight, ShowPreflight) = false;
    QUOR_PUBLISHED(std::optional<QUrl>, relayLink, RelayLink);
    QUOR_PUBLISHED(QString, relayStatusText, RelayStatusText) = QStringLiteral("正在准备跨网络通道…");
    QUOR_PUBLISHED(QString, wifiName, WifiName);
    QUOR_PUBLISHED(QString, lanIP, LanIP);

    Q_PROPERTY(QList<LogEntry> logs READ logs NOTIFY logsChanged)
public:
    // Refers to the live list, oldest entry first. The next appendLog changes it, so a caller that
    // keeps entries across an append needs a copy.
    const QList<LogEntry> &logs() const { return logs_; }
    Q_SIGNAL void logsChanged();
    // Appends one line, mirrored to the system log; past 250 lines the oldest go, down to 200.
    void appendLog(const QString &message);

    // Shown in the window title and the About item.
    static QString appVersion();

    // Set by the coordinator's wiring step; an absent callback means the action does nothing.
    std::function<void()> onRescan;
    std::function<void(const QString &glassesId)> onSwitchGlasses;
    std::function<void()> onStartPresentation;
    std::function<void()> onSafeReset;
    std::function<void()> onConfirmStartPresentation;
    std::function<void()> onRenameGlasses;
    // Absent: automatic, whichever application presents.
    std::function<void(const std::optional<PresentationController::OfficeApp> &app)> onSelectTarget;
    std::function<void()> onResync;
    std::function<void(int direction)> onStepSlide;
    std::function<void(qint64 page)> onGotoSlide;
    std::function<void()> onToggleBlank;
    std::function<void()> onToggleScriptHidden;
    std::function<void(int brightness, int fontScale)> onDisplayChanged;
    std::function<void()> onHardwarePrefsChanged;
    std::function<void(const QString &text)> onSendDirectorCue;
    std::function<void()> onStartDirector;
    std::function<void()> onRestartRelay;
    std::function<void()> onStopDirector;
    std::function<void()> onExportRehearsalReport;
    std::function<void()> onOpenAccessibility;
    std::function<void()> onResetTimer;
    std::function<void()> onToggleTimer;
    // Calling this changes nothing in the view model by itself; targetMinutes_ changes only
    // through setTargetMinutes.
    std::function<void(int minutes)> onSetTargetMinutes;

private:
    // Held by reference: the settings object has to outlive the view model, since both persisting
    // setters write through it.
    Settings &settings_;
    // No default here, unlike the page timer: the constructor fills this and cueVolume_ from the
    // settings, with 45 and 50 as fallbacks.
    int targetMinutes_;
    int pageElapsedSeconds_ = 0;
    int cueVolume_;
    QList<LogEntry> logs_;
};

#undef QUOR_PUBLISHED
