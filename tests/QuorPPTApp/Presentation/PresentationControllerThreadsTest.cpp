#include "Presentation/PresentationController.h"

#include "OsascriptHost.h"
#include "QtScheduler.h"
#include "SystemAccessibility.h"
#include "SystemInputEvents.h"
#include "SystemWindowCapture.h"
#include "SystemWindowList.h"
#include "SystemWorkspace.h"
#include "support/Fakes/FakeAccessibility.h"
#include "support/Fakes/FakeInputEvents.h"
#include "support/Fakes/FakeScriptHost.h"
#include "support/Fakes/FakeWindows.h"
#include "support/Fakes/FakeWorkspace.h"
#include "support/Time/RealTimeBounds.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>

namespace {

using OfficeApp = PresentationController::OfficeApp;
using Snapshot = PresentationController::Snapshot;

// Needs a QCoreApplication to exist, since the thread it compares with is read from that object.
bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The production queue and this machine's own platform, where no presentation application
// exists: everything answers its failure value at once.
TEST(PresentationControllerOnThisMachine, NothingRunsAndNothingBlocks)
{
    if (QFileInfo::exists(ProgramPaths::standard().osascript))
        GTEST_SKIP() << "this machine can run scripts";
    MainThreadScheduler main;
    SerialQueue queue(QString::fromLatin1(PresentationController::queueLabel));
    SystemWorkspace workspace;
    OsascriptHost scripts;
    SystemAccessibility accessibility;
    SystemInputEvents input;
    SystemWindowList windowList;
    SystemWindowCapture windowCapture;
    auto controller = PresentationController::create(
        {main, queue, workspace, scripts, accessibility, input, windowList, windowCapture,
         ProgramPaths::standard(), {}});
    controller->installActivationTracking();
    EXPECT_EQ(controller->lastActive(), std::nullopt);
    EXPECT_EQ(controller->commandTargetApp(), std::nullopt);

    int completions = 0;
    bool allOnMain = true;
    QStringList failures;
    const auto done = [&](bool failed, const QString &what) {
        ++completions;
        allOnMain = allOnMain && onMainThread();
        if (!failed)
            failures.append(what);
    };
    controller->queryActiveSnapshot([&](std::optional<Snapshot> s) { done(!s, QStringLiteral("query")); });
    controller->freshSnapshot([&](std::optional<Snapshot> s) { done(!s, QStringLiteral("fresh")); });
    int expected = 2;
    for (OfficeApp app : PresentationController::officeApps) {
        for (const GlassesAction &action : {GlassesAction::next(), GlassesAction::prev(), GlassesAction::blank(),
                                            GlassesAction::gotoSlide(2)}) {
            controller->execute(action, app, [&](bool ok) { done(!ok, QStringLiteral("execute")); });
            ++expected;
        }
        controller->jump(3, app, 1, [&](bool ok) { done(!ok, QStringLiteral("jump")); });
        controller->readNotes(app, [&](PresentationController::Notes n) { done(!n || n->isEmpty(), QStringLiteral("notes")); });
        expected += 2;
    }
    QString startText;
    controller->startPresentation([&](bool ok, QString text) {
        startText = text;
        done(!ok, QStringLiteral("start"));
    });
    ++expected;
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == expected; }, RealTimeBounds::hangMilliseconds));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u' ').toStdString();
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(startText, "没找到正在运行的演示软件");
}

// The queue held inside a slow script: the main thread still chooses, targets and asks,
// and a blank operation's one step on the main thread goes through.
TEST(PresentationControllerThreads, TheMainThreadGoesOnWhileTheQueueIsBusy)
{
    MainThreadScheduler main;
    SerialQueue queue(QString::fromLatin1(PresentationController::queueLabel));
    FakeWorkspace workspace;
    FakeScriptHost scripts;
    FakeAccessibility accessibility;
    FakeInputEvents input;
    FakeTrace trace;
    trace.threadName = [] { return onMainThread() ? QStringLiteral("main") : QStringLiteral("queue"); };
    input.trace = &trace;
    FakeWindowList windowList;
    FakeWindowCapture windowCapture;
    workspace.launch({101, QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("Keynote"),
                      QStringLiteral("/Applications/Keynote.app"), ActivationPolicy::regular});
    scripts.keynoteTargets = {QStringLiteral("application id \"com.apple.iWork.Keynote\"")};
    scripts.keynote.playing = true;

    std::mutex gate;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    scripts.intercept = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (!call.body.contains(QLatin1String("presenter notes")))
            return std::nullopt;
        std::unique_lock lock(gate);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return std::nullopt;
    };
    auto controller = PresentationController::create(
        {main, queue, workspace, scripts, accessibility, input, windowList, windowCapture, ProgramPaths::standard(),
         [](double) {}});

    std::optional<QMap<qint64, QString>> notes;
    controller->readNotes(OfficeApp::keynote, [&](PresentationController::Notes n) { notes = n; });
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(RealTimeBounds::hangMilliseconds),
                                     [&] { return entered; }));
    }
    // The queue is stuck in the notes script now.
    controller->setPreferredApp(OfficeApp::powerPoint);
    EXPECT_EQ(controller->preferredApp(), OfficeApp::powerPoint);
    controller->setLastActive(OfficeApp::keynote);
    EXPECT_EQ(controller->commandTargetApp(), OfficeApp::keynote);
    int firstSnapshots = 0;
    int droppedSnapshots = 0;
    controller->queryActiveSnapshot([&](auto) { ++firstSnapshots; });
    controller->queryActiveSnapshot([&](auto) { ++droppedSnapshots; });
    std::optional<bool> blanked;
    controller->execute(GlassesAction::blank(), OfficeApp::keynote, [&](bool ok) { blanked = ok; });
    {
        std::lock_guard lock(gate);
        released = true;
    }
    changed.notify_all();

    ASSERT_TRUE(QTest::qWaitFor([&] { return notes && firstSnapshots == 1 && blanked; },
                                RealTimeBounds::hangMilliseconds));
    EXPECT_TRUE(*blanked);
    EXPECT_EQ(droppedSnapshots, 0);
    EXPECT_EQ(trace.entries(), (QStringList{"[main] ascii input source", "[queue] key 11"}));
    // Served again once the first reading ended.
    controller->queryActiveSnapshot([&](auto) { ++firstSnapshots; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstSnapshots == 2; }, RealTimeBounds::hangMilliseconds));
    // Had the second asker been kept rather than dropped, it would have been served before this.
    EXPECT_EQ(droppedSnapshots, 0);
}

} // namespace
