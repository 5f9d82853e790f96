/*
 * Gives tests of the presentation controller a desktop made of fakes, and helpers that run one
 * operation to its end. A helper starts the operation, drains the virtual loop, checks that the
 * completion came on the main scheduler and returns its value. The constructor connects the fakes,
 * so that an application activated through one is in front for the others. A test launches
 * applications, brings one forward, calls a helper, and then looks at the result, the scripts sent
 * or the trace.
 */
#pragma once

#include "Presentation/PresentationController.h"

#include "support/Fakes/FakeAccessibility.h"
#include "support/Fakes/FakeInputEvents.h"
#include "support/Fakes/FakeScriptHost.h"
#include "support/Fakes/FakeTrace.h"
#include "support/Fakes/FakeWindows.h"
#include "support/Fakes/FakeWorkspace.h"
#include "support/Time/VirtualTime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The controller on a virtual queue, with fake Keynote and PowerPoint behind a fake script
// host, and the fakes wired as a desktop would be: setting "AXFrontmost" brings an
// application forward, and posted keys reach the frontmost one.
class PresentationControllerTest : public ::testing::Test
{
protected:
    using OfficeApp = PresentationController::OfficeApp;
    using Snapshot = PresentationController::Snapshot;

    static constexpr qint32 keynotePid = 101;
    static constexpr qint32 powerPointPid = 202;
    // The test process itself, so that lsof lists the files a test opens as WPS's.
    static inline const qint32 wpsPid = static_cast<qint32>(QCoreApplication::applicationPid());

    static inline const QString keynoteId = QStringLiteral("application id \"com.apple.iWork.Keynote\"");
    static inline const QString keynoteName = QStringLiteral("application \"Keynote\"");
    // Not among the targets that launchKeynote sets; a test that wants it there must change
    // scripts.keynoteTargets itself.
    static inline const QString keynoteOldId = QStringLiteral("application id \"com.apple.Keynote\"");
    static inline const QString powerPointId = QStringLiteral("application id \"com.microsoft.Powerpoint\"");
    static inline const QString powerPointName = QStringLiteral("application \"Microsoft PowerPoint\"");
    static inline const QString wpsId = QStringLiteral("application id \"com.kingsoft.wpsoffice.mac\"");
    static inline const QString wpsName = QStringLiteral("application \"wpsoffice\"");

    PresentationControllerTest()
    {
        // The controller's queue is recognised by its address and any other scheduler by its
        // label. Code run straight from the test body has no current scheduler and shows as
        // "test".
        trace.threadName = [this] {
            const VirtualScheduler *current = loop.current();
            return current == queue.get() ? QStringLiteral("queue")
                   : current               ? current->label()
                                           : QStringLiteral("test");
        };
        scripts.trace = &trace;
        accessibility.trace = &trace;
        input.trace = &trace;
        // Setting the attribute to true for pid 202 runs bringToFront(202), and keys pressed after
        // that go to PowerPoint. Other attributes, and the value false, move nothing.
        accessibility.onSetAttribute = [this](qint32 pid, const QString &name, const AccessibilityValue &value) {
            if (name == QLatin1String("AXFrontmost") && value == AccessibilityValue(true))
                bringToFront(pid);
        };
        // With no application in front the key reaches nobody.
        input.onKeyPress = [this](quint16 keyCode) {
            if (const auto pid = workspace.frontmostPid())
                scripts.pressKey(processName(*pid), keyCode);
        };
        makeController();
    }

    // The controller on the fakes and `programs`; with a page recognition it reads WPS's
    // page counter.
    void makeController(std::shared_ptr<WpsPageVision> pageVision = nullptr)
    {
        // A pause is written to the trace instead of being waited out. Screens and pointer are
        // handed over as functions that read the members at each call, so a test can change them
        // after the controller exists.
        controller = PresentationController::create(
            {loop.main(), *queue, workspace, scripts, accessibility, input, windowList, windowCapture,
             programs, [this](double seconds) { trace.add(QStringLiteral("sleep %1").arg(seconds)); },
             std::move(pageVision), homeFolder.path(), [this] { return screens; }, [this] { return pointer; }});
    }

    // Joins the workspace, which knows applications by pid, to the script host, which knows them
    // by process name. An unknown pid gives a null string.
    static QString processName(qint32 pid)
    {
        if (pid == keynotePid)
            return FakeKeynote::processName;
        if (pid == powerPointPid)
            return FakePowerPoint::processName;
        if (pid == wpsPid)
            return FakeScriptHost::wpsProcessName;
        return {};
    }

    void launchKeynote()
    {
        workspace.launch({keynotePid, QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("Keynote"),
                          QStringLiteral("/Applications/Keynote.app"), ActivationPolicy::regular});
        // A launch has two halves, the running process in the workspace and the targets in the
        // script host, and both must be set for the fakes to agree.
        scripts.keynoteTargets = {keynoteId, keynoteName};
    }
    void launchPowerPoint()
    {
        workspace.launch({powerPointPid, QStringLiteral("com.microsoft.Powerpoint"),
                          QStringLiteral("Microsoft PowerPoint"),
                          QStringLiteral("/Applications/Microsoft PowerPoint.app"), ActivationPolicy::regular});
        scripts.powerPointTargets = {powerPointId, powerPointName};
    }
    void launchWps()
    {
        workspace.launch({wpsPid, QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("WPS Office"),
                          QStringLiteral("/Applications/wpsoffice.app"), ActivationPolicy::regular});
        scripts.wpsTargets = {wpsId, wpsName};
    }
    void bringToFront(qint32 pid)
    {
        // Both records must change together: key presses follow the workspace's pid, while the
        // script host keeps the name of the process in front.
        workspace.setFrontmost(pid);
        scripts.frontmostProcess = processName(pid);
    }
    // PowerPoint in front with a slide show window of this size.
    void showPowerPointWindow(double width, double height)
    {
        bringToFront(powerPointPid);
        // Replaces the whole window list. The window starts at the origin, so 1440 by 900 covers
        // the default screen exactly.
        windowCapture.setWindows(QList<ShareableWindow>{{7, powerPointPid, 0, QRectF(0, 0, width, height)}});
    }

    // The operations, run to their completion, which must come on the main thread.
    std::optional<Snapshot> snapshot()
    {
        // The outer optional tells whether the completion ran, the inner one is its answer. Both
        // cases without a snapshot return nullopt, and only the expectation below tells them
        // apart.
        std::optional<std::optional<Snapshot>> got;
        controller->queryActiveSnapshot([&](std::optional<Snapshot> value) {
            EXPECT_TRUE(loop.main().isCurrent());
            got = std::move(value);
        });
        // The completion writes to a local by reference, so the loop has to be drained before this
        // returns.
        loop.runUntilIdle();
        EXPECT_TRUE(got.has_value()) << "no completion";
        return got.value_or(std::nullopt);
    }
    bool execute(const GlassesAction &action, OfficeApp app)
    {
        return awaitFlag([&](auto done) { controller->execute(action, app, done); });
    }
    bool jump(qint64 to, OfficeApp app, qint64 currentPage = 1)
    {
        return awaitFlag([&](auto done) { controller->jump(to, app, currentPage, done); });
    }
    // Absent for a read that failed.
    PresentationController::Notes notes(OfficeApp app)
    {
        std::optional<PresentationController::Notes> got;
        controller->readNotes(app, [&](PresentationController::Notes value) {
            EXPECT_TRUE(loop.main().isCurrent());
            got = std::move(value);
        });
        loop.runUntilIdle();
        EXPECT_TRUE(got.has_value()) << "no completion";
        return got.value_or(std::nullopt);
    }
    std::pair<bool, QString> start()
    {
        std::optional<std::pair<bool, QString>> got;
        controller->startPresentation([&](bool started, QString status) {
            EXPECT_TRUE(loop.main().isCurrent());
            got = {started, status};
        });
        loop.runUntilIdle();
        EXPECT_TRUE(got.has_value()) << "no completion";
        return got.value_or(std::pair<bool, QString>());
    }

    // Answers every script whose body is `body` with `outcome`; the rest go to the models.
    void answerBody(const QString &body, ScriptOutcome outcome)
    {
        // There is one intercept, so a second call replaces the first and its body is no longer
        // answered.
        scripts.intercept = [body, outcome](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
            if (call.body == body)
                return outcome;
            return std::nullopt;
        };
    }
    // The bodies of the scripts sent to targets, in order (plain scripts are left out).
    QStringList officeBodies() const
    {
        QStringList bodies;
        for (const auto &call : scripts.calls())
            if (!call.target.isEmpty())
                bodies.append(call.body);
        return bodies;
    }
    QStringList targetsOf(const QString &body) const
    {
        QStringList targets;
        // A target is listed once for each call, so the result shows the order in which targets
        // were tried, repeats included.
        for (const auto &call : scripts.calls())
            if (call.body == body)
                targets.append(call.target);
        return targets;
    }

    VirtualTimeLoop loop;
    // Made by loop, so it must be declared after it.
    std::unique_ptr<VirtualScheduler> queue = loop.makeScheduler(QString::fromLatin1(PresentationController::queueLabel));
    FakeTrace trace;
    FakeWorkspace workspace;
    FakeScriptHost scripts;
    FakeAccessibility accessibility;
    FakeInputEvents input;
    FakeWindowList windowList;
    FakeWindowCapture windowCapture;
    ProgramPaths programs = ProgramPaths::standard();
    QTemporaryDir homeFolder;
    // A single screen, with the default pointer inside it.
    QList<QRectF> screens{QRectF(0, 0, 1440, 900)};
    QPointF pointer{700, 450};
    // Declared last, so the fixture releases it first, while the queue and the fakes it was given
    // still exist.
    std::shared_ptr<PresentationController> controller;

private:
    template <typename Start>
    bool awaitFlag(Start startOperation)
    {
        // Starts empty so that a completion with false differs from none at all. A missing one
        // also returns false, but the expectation has then failed the test.
        std::optional<bool> got;
        startOperation([&](bool value) {
            EXPECT_TRUE(loop.main().isCurrent());
            got = value;
        });
        loop.runUntilIdle();
        EXPECT_TRUE(got.has_value()) << "no completion";
        return got.value_or(false);
    }
};
