#include "PresentationControllerFixture.h"

namespace {

using OfficeApp = PresentationController::OfficeApp;

// The defaults suit tests that look at the id and name alone. Tests that launch entries into the
// workspace pass their own pids, so that these stay distinct.
RunningApplication application(std::optional<QString> bundleId, std::optional<QString> name,
                               std::optional<QString> bundlePath = std::nullopt,
                               ActivationPolicy policy = ActivationPolicy::regular, qint32 pid = 900)
{
    return {pid, std::move(bundleId), std::move(name), std::move(bundlePath), policy};
}

TEST(PresentationControllerApps, RawValuesMatchExactly)
{
    // Converts there and back, so a raw value shared by two applications would show up here.
    for (OfficeApp app : PresentationController::officeApps)
        EXPECT_EQ(PresentationController::officeAppFromRawValue(PresentationController::rawValue(app)), app);
    EXPECT_EQ(PresentationController::rawValue(OfficeApp::powerPoint), "com.microsoft.Powerpoint");
    // One spelling per application is accepted. com.microsoft.PowerPoint fails by a single capital
    // letter, and com.apple.Keynote fails although a running application with that id is
    // recognised as Keynote.
    for (const char *other : {"com.apple.Keynote", "com.microsoft.PowerPoint", "com.kingsoft.wpsoffice", ""})
        EXPECT_EQ(PresentationController::officeAppFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(PresentationControllerApps, RecognisesARunningApplicationByIdOrName)
{
    // An unknown id does not rule an application out, since the name is tested too:
    // com.example.other named WPS Office is WPS. The order of the tests decides conflicts: an
    // application with the WPS id but the name Keynote is Keynote, because Keynote's id and name
    // are both tested before WPS.
    const struct
    {
        RunningApplication application;
        std::optional<OfficeApp> expected;
    } cases[] = {
        {application(QStringLiteral("com.apple.Keynote"), QStringLiteral("Whatever")), OfficeApp::keynote},
        {application(QStringLiteral("com.microsoft.powerpoint"), std::nullopt), OfficeApp::powerPoint},
        {application(QStringLiteral("com.kingsoft.wpsoffice"), QStringLiteral("金山")), OfficeApp::wps},
        {application(QStringLiteral("com.example.other"), QStringLiteral("WPS Office")), OfficeApp::wps},
        {application(std::nullopt, QStringLiteral("Microsoft PowerPoint")), OfficeApp::powerPoint},
        // Both tests of one case come before the next case.
        {application(QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("Keynote")), OfficeApp::keynote},
        // The name alone is looked at, not the bundle; the policy does not matter here.
        {application(QStringLiteral("com.example.other"), QStringLiteral("Notes"), QStringLiteral("/A/Keynote.app")),
         std::nullopt},
        {application(std::nullopt, QStringLiteral("wps"), std::nullopt, ActivationPolicy::prohibited), OfficeApp::wps},
        {application(std::nullopt, std::nullopt), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PresentationController::officeApp(c.application), c.expected)
            << c.application.localizedName.value_or("-").toStdString();
}

TEST_F(PresentationControllerTest, RuntimePrefersCandidateOrderThenNameKeywords)
{
    EXPECT_EQ(controller->runtime(OfficeApp::keynote), std::nullopt);

    // Launched first on purpose: were list order to decide, this entry would be returned and not
    // com.apple.Keynote.
    workspace.launch(application(QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("Keynote"),
                                 QStringLiteral("/Applications/Keynote.app"), ActivationPolicy::regular, 1));
    // The slash at the end of the path must not matter; the bundle name still comes out as Keynote
    // 6.
    workspace.launch(application(QStringLiteral("com.apple.Keynote"), QStringLiteral("Keynote 6"),
                                 QStringLiteral("/Old/Keynote 6.app/"), ActivationPolicy::regular, 2));
    // The first candidate found anywhere in the list wins over list order.
    EXPECT_EQ(controller->runtime(OfficeApp::keynote),
              (PresentationController::Runtime{QStringLiteral("com.apple.Keynote"), QStringLiteral("Keynote 6"),
                                               QStringLiteral("Keynote 6")}));

    // By name: the localized name and the bundle's file name, lower-cased.
    workspace.launch(application(QStringLiteral("com.example.helper"), QStringLiteral("Helper"),
                                 QStringLiteral("/A/WPS Helper.app"), ActivationPolicy::prohibited, 3));
    EXPECT_EQ(controller->runtime(OfficeApp::wps), std::nullopt) << "background-only";
    // Neither the id nor the name Office mentions WPS, so the match rests on the bundle's file
    // name, WPSOffice. An accessory application counts, unlike the prohibited one above, and its
    // names are returned with their capitals.
    workspace.launch(application(QStringLiteral("com.example.office"), QStringLiteral("Office"),
                                 QStringLiteral("/A/WPSOffice.app"), ActivationPolicy::accessory, 4));
    EXPECT_EQ(controller->runtime(OfficeApp::wps),
              (PresentationController::Runtime{QStringLiteral("com.example.office"), QStringLiteral("Office"),
                                               QStringLiteral("WPSOffice")}));
    // Without an id or a bundle the name alone is enough. The result then has no id and an empty
    // bundle name, which code that builds targets from it has to allow for.
    workspace.launch(application(std::nullopt, QStringLiteral("PowerPoint Viewer"), std::nullopt,
                                 ActivationPolicy::regular, 5));
    EXPECT_EQ(controller->runtime(OfficeApp::powerPoint),
              (PresentationController::Runtime{std::nullopt, QStringLiteral("PowerPoint Viewer"), QString()}));
}

TEST_F(PresentationControllerTest, NothingRunningMeansNoTargetNoSnapshotAndNoScript)
{
    EXPECT_EQ(controller->commandTargetApp(), std::nullopt);
    EXPECT_EQ(snapshot(), std::nullopt);
    std::optional<std::optional<Snapshot>> fresh;
    controller->freshSnapshot([&](std::optional<Snapshot> value) { fresh = value; });
    loop.runUntilIdle();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, std::nullopt);
    EXPECT_EQ(start(), std::make_pair(false, QStringLiteral("没找到正在运行的演示软件")));
    for (OfficeApp app : PresentationController::officeApps) {
        EXPECT_FALSE(execute(GlassesAction::next(), app));
        EXPECT_FALSE(execute(GlassesAction::blank(), app));
        EXPECT_FALSE(jump(3, app));
        // WPS's notes are those of the deck its last snapshot read: none yet.
        EXPECT_EQ(notes(app), app == OfficeApp::wps ? PresentationController::Notes(QMap<qint64, QString>())
                                                    : PresentationController::Notes())
            << static_cast<int>(app);
    }
    EXPECT_TRUE(input.keys().isEmpty());
}

TEST_F(PresentationControllerTest, CommandTargetFollowsItsRuleOrder)
{
    launchKeynote();
    launchPowerPoint();
    launchWps();
    // Asked directly and not through the loop: the answer is returned at once, on the caller's
    // thread.
    const auto target = [&] { return controller->commandTargetApp(); };

    // No front application, no choice, nothing activated: the first running one.
    EXPECT_EQ(target(), OfficeApp::keynote);
    // From here on each step adds a stronger reason and leaves the weaker ones set: last
    // activated, then chosen, then in front, then a playing Keynote. The target changing each time
    // is what proves the ranking.
    controller->setLastActive(OfficeApp::wps);
    EXPECT_EQ(target(), OfficeApp::wps);
    controller->setPreferredApp(OfficeApp::powerPoint);
    EXPECT_EQ(target(), OfficeApp::powerPoint);
    // The front presentation application beats the user's choice.
    bringToFront(wpsPid);
    EXPECT_EQ(target(), OfficeApp::wps);
    // A showing Keynote beats the front application.
    scripts.keynote.playing = true;
    // Keynote's earlier answer, not playing, is reused until enough virtual time has passed;
    // without this step the change would go unnoticed.
    loop.runFor(1.2);
    EXPECT_EQ(target(), OfficeApp::keynote);

    // Choices that are not running are passed over.
    scripts.keynote.playing = false;
    loop.runFor(1.2);
    // With nothing in front, the chosen PowerPoint and the last activated WPS are next in line.
    // Both then quit, which leaves the first running application.
    workspace.setFrontmost(std::nullopt);
    workspace.quit(powerPointPid);
    workspace.quit(wpsPid);
    EXPECT_EQ(target(), OfficeApp::keynote);
}

TEST_F(PresentationControllerTest, KeynotePlayingIsAskedAtMostOncePerInterval)
{
    launchKeynote();
    // Counts scripts of any kind; the playing check is the only one this test causes.
    const auto playingScripts = [&] { return trace.entries({QStringLiteral("script")}).size(); };
    scripts.keynote.playing = true;
    EXPECT_EQ(controller->commandTargetApp(), OfficeApp::keynote);
    // On the caller's thread, straight to Keynote.
    EXPECT_EQ(trace.entries(), QStringList{"[test] script " + keynoteId
                                           + ": if (count of documents) is 0 then return \"false\""});
    scripts.keynote.playing = false;
    // At 1.1 seconds the first answer is still used. The further 0.1 brings the clock to 1.2,
    // where Keynote is asked again.
    loop.runFor(1.1);
    controller->commandTargetApp();
    EXPECT_EQ(playingScripts(), 1) << "cached";
    loop.runFor(0.1);
    controller->commandTargetApp();
    EXPECT_EQ(playingScripts(), 2);
}

TEST_F(PresentationControllerTest, KeynoteCountsAsPlayingOnlyOnATrueAnswer)
{
    launchKeynote();
    launchPowerPoint();
    bringToFront(powerPointPid);
    // This check is more lenient than the one on the state reply: surrounding blanks and letter
    // case do not matter, so " TRUE\n" counts. Other text, an answer that is no text, and an error
    // all mean not playing.
    const struct
    {
        ScriptOutcome answer;
        bool playing;
    } cases[] = {
        {ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("true"))), true},
        {ScriptOutcome::success(ScriptValue::fromText(QStringLiteral(" TRUE\n"))), true},
        {ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("false"))), false},
        {ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("yes"))), false},
        {ScriptOutcome::success(ScriptValue::fromList({})), false},
        {FakeScriptHost::refusal(), false},
    };
    for (const auto &c : cases) {
        answerBody(FakeOfficeScripts::keynotePlaying, c.answer);
        // Lets the answer from the previous row run out, or this row's answer would not be asked
        // for.
        loop.runFor(1.2);
        // Only a playing Keynote takes the commands away from the front PowerPoint.
        EXPECT_EQ(controller->commandTargetApp(), c.playing ? OfficeApp::keynote : OfficeApp::powerPoint)
            << c.answer.answer.value_or(ScriptValue()).toText().value_or("-").toStdString();
    }
}

TEST_F(PresentationControllerTest, PowerPointPresentsWithALargeFrontWindow)
{
    launchKeynote();
    launchPowerPoint();
    // With Keynote chosen and able to answer, the snapshot names PowerPoint only when PowerPoint
    // counts as presenting, so the app field shows the outcome.
    controller->setPreferredApp(OfficeApp::keynote);
    scripts.powerPoint.hasShowWindow = true;
    // The first two rows enclose the size limit: 600 by 400 is large enough, 500 by 400 is not. In
    // the last row one window is large but on layer 3, and the other is on layer 0 but belongs to
    // Keynote.
    const struct
    {
        QList<ShareableWindow> windows;
        bool presenting;
    } cases[] = {
        {{{1, powerPointPid, 0, QRectF(0, 0, 600, 400)}}, true},
        {{{1, powerPointPid, 0, QRectF(0, 0, 500, 400)}}, false},
        // The largest layer-0 window of PowerPoint's process counts.
        {{{1, powerPointPid, 0, QRectF(0, 0, 300, 300)}, {2, powerPointPid, 0, QRectF(0, 0, 800, 600)}}, true},
        {{{1, powerPointPid, 3, QRectF(0, 0, 800, 600)}, {2, keynotePid, 0, QRectF(0, 0, 800, 600)}}, false},
    };
    for (const auto &c : cases) {
        bringToFront(powerPointPid);
        windowCapture.setWindows(c.windows);
        const auto read = snapshot();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->app, c.presenting ? OfficeApp::powerPoint : OfficeApp::keynote);
    }
    // A refused screen recording: never presenting by window size.
    windowCapture.setWindows(std::nullopt, QStringLiteral("The user declined permission"));
    EXPECT_EQ(snapshot()->app, OfficeApp::keynote);
    // Not in front: not presenting, whatever its windows.
    windowCapture.setWindows(QList<ShareableWindow>{{1, powerPointPid, 0, QRectF(0, 0, 1920, 1080)}});
    bringToFront(keynotePid);
    EXPECT_EQ(snapshot()->app, OfficeApp::keynote);
    // Covers the requests of all the rounds above; each has to pass the same time limit.
    for (double timeout : windowCapture.requestTimeouts())
        EXPECT_EQ(timeout, 2.0);
}

TEST_F(PresentationControllerTest, AChosenApplicationIsFinalForSnapshotsUnlessAnotherPresents)
{
    launchKeynote();
    bringToFront(keynotePid);
    // The chosen PowerPoint is not running, so a snapshot has nothing to read, although Keynote is
    // in front with a document.
    controller->setPreferredApp(OfficeApp::powerPoint);
    scripts.clearCalls();
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_EQ(officeBodies().size(), 1) << "only Keynote's playing check ran";
    // Commands are less strict than snapshots here: a choice that is not running is passed over,
    // and Keynote gets the command.
    EXPECT_EQ(controller->commandTargetApp(), OfficeApp::keynote);

    scripts.keynote.playing = true;
    // The check made for the snapshot above is still remembered, so time has to pass before
    // Keynote can be seen playing.
    loop.runFor(1.2);
    const auto presenting = snapshot();
    ASSERT_TRUE(presenting);
    EXPECT_EQ(presenting->app, OfficeApp::keynote);
    EXPECT_TRUE(presenting->isPlaying);
}

TEST_F(PresentationControllerTest, AChosenApplicationThatFailsOnceIsAskedOnceMore)
{
    launchKeynote();
    launchPowerPoint();
    controller->setPreferredApp(OfficeApp::powerPoint);
    int stateQueries = 0;
    // Spoils the first state reply only. Returning nullopt hands the call to the model, so the
    // second reading succeeds.
    scripts.intercept = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (call.body != FakeOfficeScripts::powerPointState)
            return std::nullopt;
        // The first reading is garbage, the second one real.
        if (++stateQueries == 1)
            return ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("garbage")));
        return std::nullopt;
    };
    const auto read = snapshot();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->app, OfficeApp::powerPoint);
    // Garbage is still an answer and ends the round of targets, so the second query is a new
    // reading and not the same one moving on to another target.
    EXPECT_EQ(stateQueries, 2);

    // Two failures: absent, and Keynote is never tried.
    stateQueries = 0;
    // Now all scripts time out, Keynote's playing check included, so Keynote does not count as
    // presenting and cannot replace the choice.
    scripts.intercept = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (call.body == FakeOfficeScripts::powerPointState)
            ++stateQueries;
        return FakeScriptHost::timeout();
    };
    scripts.clearCalls();
    EXPECT_EQ(snapshot(), std::nullopt);
    // A timeout is an error, so each of the two readings goes through the whole target list, which
    // makes eight queries.
    EXPECT_EQ(stateQueries, 2 * 4) << "twice, through each of PowerPoint's four targets";
    for (const auto &call : scripts.calls())
        EXPECT_NE(call.body, FakeOfficeScripts::keynoteState);
}

TEST_F(PresentationControllerTest, WithoutAChoiceFrontThenLastActiveThenListOrder)
{
    launchKeynote();
    launchPowerPoint();
    // Nothing is chosen, in front or activated last at this point, so the fixed order is all that
    // is left.
    EXPECT_EQ(snapshot()->app, OfficeApp::keynote) << "list order";
    bringToFront(powerPointPid);
    EXPECT_EQ(snapshot()->app, OfficeApp::powerPoint) << "front";

    // The front one has nothing to show: the one activated last.
    scripts.powerPoint.hasPresentation = false;
    // PowerPoint is still in front and is asked first; only because it has no presentation does
    // the last activated Keynote get its turn.
    controller->setLastActive(OfficeApp::keynote);
    EXPECT_EQ(snapshot()->app, OfficeApp::keynote);
    scripts.keynote.hasDocument = false;
    EXPECT_EQ(snapshot(), std::nullopt);
}

TEST_F(PresentationControllerTest, ASnapshotAskedWhileOneRunsIsDropped)
{
    launchKeynote();
    int first = 0;
    int second = 0;
    controller->queryActiveSnapshot([&](auto) { ++first; });
    // Called before the loop has run, so the first request is still pending. Its callback is not
    // called at all, not even with an empty result, so a caller must not wait for it.
    controller->queryActiveSnapshot([&](auto) { ++second; });
    loop.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Once the work has ended, the next call is served.
    EXPECT_TRUE(snapshot().has_value());

    // The reading ran on the queue; its completion on the main thread.
    for (const QString &entry : trace.entries({QStringLiteral("script")}))
        EXPECT_TRUE(entry.startsWith(QLatin1String("[queue]"))) << entry.toStdString();
}

TEST_F(PresentationControllerTest, ActivationTrackingFollowsPresentationApplicationsOnly)
{
    launchKeynote();
    launchPowerPoint();
    // Finder is no presentation application; activating it further down must leave the last active
    // one alone.
    workspace.launch(application(QStringLiteral("com.apple.finder"), QStringLiteral("Finder"), std::nullopt,
                                 ActivationPolicy::regular, 7));
    bringToFront(powerPointPid);
    controller->installActivationTracking();
    // The second call must not add another observer, or each activation would be handled twice.
    controller->installActivationTracking();
    EXPECT_EQ(workspace.observerCount(), 1u);
    EXPECT_EQ(controller->lastActive(), OfficeApp::powerPoint) << "seeded from the front";

    workspace.activate(keynotePid);
    EXPECT_EQ(controller->lastActive(), OfficeApp::keynote);
    workspace.activate(7);
    EXPECT_EQ(controller->lastActive(), OfficeApp::keynote) << "others leave it";

    // The observer holds the controller weakly.
    controller.reset();
    // Nothing is compared here. The activation simply has to pass without touching the controller,
    // whose last strong reference the fixture has just given up.
    workspace.activate(powerPointPid);
}

TEST_F(PresentationControllerTest, StartPicksTheApplicationAndReportsInChinese)
{
    const QString started = QStringLiteral("已开始放映");
    const QString failed = QStringLiteral("没能启动放映，请在软件里点「放映」");

    // Keynote activated last, without a document.
    launchKeynote();
    launchPowerPoint();
    // PowerPoint runs too, but the application activated last is picked, and its failure is
    // reported without trying the other one.
    controller->setLastActive(OfficeApp::keynote);
    scripts.keynote.hasDocument = false;
    EXPECT_EQ(start(), std::make_pair(false, failed));
    scripts.keynote.hasDocument = true;
    EXPECT_EQ(start(), std::make_pair(true, started));
    EXPECT_TRUE(scripts.keynote.playing);

    // Nothing chosen, nothing in front: PowerPoint before Keynote.
    controller->setLastActive(std::nullopt);
    scripts.keynote.playing = false;
    EXPECT_EQ(start(), std::make_pair(true, started));
    EXPECT_TRUE(scripts.powerPoint.hasShowWindow);
    EXPECT_FALSE(scripts.keynote.playing);

    // The choice is not tested for running: a Keynote that quit still gets the script.
    workspace.quit(keynotePid);
    // The script host holds its targets apart from the workspace, so it would go on answering for
    // the closed Keynote.
    scripts.keynoteTargets.clear();
    controller->setLastActive(OfficeApp::keynote);
    scripts.clearCalls();
    EXPECT_EQ(start(), std::make_pair(false, failed));
    // A Keynote that is not running has no id or bundle name of its own to try, which leaves the
    // two fixed candidates in their order.
    EXPECT_EQ(targetsOf(scripts.bodies().first()), (QStringList{keynoteOldId, keynoteId}));

    // WPS chosen but not running: no key goes anywhere. Running: brought forward, then F5.
    controller->setLastActive(OfficeApp::wps);
    EXPECT_EQ(start(), std::make_pair(false, failed));
    EXPECT_TRUE(input.keys().isEmpty());
    launchWps();
    EXPECT_EQ(start(), std::make_pair(true, started));
    EXPECT_EQ(input.keys(), QList<quint16>{96});
    // input.keys() is what the controller posted and wpsKeys is what arrived at WPS. A key goes to
    // the process in front, so the second check shows that WPS was brought forward before F5.
    EXPECT_EQ(scripts.wpsKeys, QList<quint16>{96});
}

TEST_F(PresentationControllerTest, WpsWithoutAnOpenDeckGivesNoSnapshotOrNotes)
{
    launchWps();
    bringToFront(wpsPid);
    EXPECT_EQ(controller->commandTargetApp(), OfficeApp::wps);
    EXPECT_EQ(notes(OfficeApp::wps), (QMap<qint64, QString>())) << "no WPS snapshot has parsed a deck";
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_TRUE(input.keys().isEmpty());
    EXPECT_TRUE(scripts.calls().isEmpty());

    // The fresh snapshot gives WPS time to be read afresh.
    controller->freshSnapshot([](auto) {});
    loop.runUntilIdle();
    EXPECT_EQ(trace.entries({QStringLiteral("sleep")}), QStringList{"[queue] sleep 0.45"});
}

TEST_F(PresentationControllerTest, TheMainThreadNeverWaitsOnTheQueue)
{
    launchKeynote();
    launchPowerPoint();
    // Both applications are put into a show so that a blank gets past its first check and as far
    // as switching the input source.
    scripts.keynote.playing = true;
    scripts.powerPoint.hasShowWindow = true;
    for (OfficeApp app : {OfficeApp::keynote, OfficeApp::powerPoint}) {
        // The operations are all started before the loop runs, so they are pending together. Their
        // results are ignored; what counts is who waited for whom.
        controller->queryActiveSnapshot([](auto) {});
        controller->freshSnapshot([](auto) {});
        controller->commandTargetApp();
        for (const GlassesAction &action : {GlassesAction::next(), GlassesAction::blank(), GlassesAction::gotoSlide(3)})
            controller->execute(action, app, [](bool) {});
        controller->jump(5, app, 1, [](bool) {});
        controller->readNotes(app, [](auto) {});
        controller->startPresentation([](bool, QString) {});
        loop.runUntilIdle();
    }
    // Without any recorded wait, the loop below would pass without having checked anything.
    ASSERT_FALSE(loop.waits().empty()) << "the blank operations switch the input source on main";
    for (const auto &wait : loop.waits()) {
        // The queue may wait for the main thread. A wait in the other direction could leave both
        // waiting for each other, so each recorded wait must go from the queue to main.
        EXPECT_EQ(wait.from, QString::fromLatin1(PresentationController::queueLabel));
        EXPECT_EQ(wait.to, "main");
    }
}

} // namespace
