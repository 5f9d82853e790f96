#pragma once

#include "FakeTrace.h"
#include "ScriptHost.h"

#include <QList>
#include <mutex>

// The script bodies as Keynote and PowerPoint expect them; the fake answers these exactly.
namespace FakeOfficeScripts {
extern const QString keynoteState;
extern const QString keynoteNext;
extern const QString keynotePrevious;
extern const QString keynoteControlHead;
extern const QString controlTail;
extern const QString keynotePlaying;
extern const QString keynoteNotes;
extern const QString keynoteStart;
extern const QString powerPointState;
extern const QString powerPointControlHead;
extern const QString powerPointNext;
extern const QString powerPointPrevious;
extern const QString powerPointPosition;
extern const QString powerPointSlideState;
extern const QString powerPointFile;
extern const QString powerPointNotes;
extern const QString powerPointStart;
} // namespace FakeOfficeScripts

// Keynote as its scripting answers: one front document, or none.
struct FakeKeynote
{
    static inline const QString processName = QStringLiteral("Keynote");

    bool hasDocument = true;
    QString title = QStringLiteral("Talk");
    qint64 slide = 1;
    qint64 slideCount = 12;
    bool playing = false;
    bool blackScreen = false; // B while playing flips it
    QList<ScriptValue> notes; // presenter notes of every slide
};

// PowerPoint as its scripting answers: an active presentation, perhaps a slide show window.
struct FakePowerPoint
{
    static inline const QString processName = QStringLiteral("Microsoft PowerPoint");
    enum class ShowState { running, paused, blackScreen, whiteScreen, done };

    bool hasPresentation = true;
    QString title = QStringLiteral("Deck");
    QString fullName; // the file's path; the bare name for an unsaved presentation
    qint64 selectedSlide = 1;
    qint64 slideCount = 20;
    bool hasShowWindow = false;
    ShowState state = ShowState::running;
    qint64 showPosition = 1;
    bool ignoresB = false;    // B changes nothing
    QList<ScriptValue> notes; // text of shape 2 of every notes page
    QString typed;            // digits typed into the show, until Return
};

// A script runner that answers the controller's scripts the way Keynote, PowerPoint and
// System Events would, from the two models above; WPS only takes activation and keys. It records every script; an
// `intercept` can refuse, time out or answer garbage instead. A body it does not know
// exactly is a compile error, so every script text a test provokes is pinned here.
class FakeScriptHost final : public ScriptHost
{
public:
    static inline const QString wpsProcessName = QStringLiteral("wpsoffice");

    struct Call
    {
        QString source;
        QString target; // "application id \"…\"", or empty for a plain script
        QString body;   // inside the tell block, or the whole plain script
        int timeout = 0;
    };

    FakeTrace *trace = nullptr;
    // Script targets that reach each application; empty while it is not running.
    QStringList keynoteTargets;
    QStringList powerPointTargets;
    QStringList wpsTargets;
    // Keys that reached WPS (process "wpsoffice"), in order.
    QList<quint16> wpsKeys;
    // The process System Events knows as frontmost; keys typed there go to it.
    QString frontmostProcess;
    FakeKeynote keynote;
    FakePowerPoint powerPoint;
    // Runs before the models; an outcome replaces theirs. It may block (tests of threads).
    std::function<std::optional<ScriptOutcome>(const Call &)> intercept;

    ScriptOutcome run(const QString &source) override;

    // The models' own answer, for an intercept that acts and then times out.
    ScriptOutcome answer(const Call &call);
    // A key reaching the application with this process name.
    void pressKey(const QString &process, quint16 keyCode);

    QList<Call> calls() const;
    QStringList sources() const;
    QStringList bodies() const;
    void clearCalls();

    static Call parse(const QString &source);
    static ScriptOutcome refusal(); // Apple events not permitted
    static ScriptOutcome timeout(); // the application did not answer in time

private:
    ScriptOutcome answerKeynote(const QString &body);
    ScriptOutcome answerPowerPoint(const QString &body);
    ScriptOutcome answerSystemEvents(const QString &source);
    void keynoteKey(quint16 keyCode);
    void powerPointKey(quint16 keyCode);

    mutable std::recursive_mutex lock_;
    QList<Call> calls_;
};
