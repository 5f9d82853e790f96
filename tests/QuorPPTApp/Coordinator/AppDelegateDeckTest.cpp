// The coordinator across deck changes and slow answers, end to end: what the glasses
// receive and what the exported report says, not only the coordinator's fields.
#include "support/Rigs/CoordinatorRig.h"

#include "Presentation/PresenterEventTap.h"
#include "RehearsalAnalytics.h"
#include "support/Time/OneProcessor.h"

#include <gtest/gtest.h>

namespace {

const QStringList fiveNotes{QStringLiteral("开场：欢迎各位"), QStringLiteral("第二页 讲产品"), QStringLiteral("三"),
                            QStringLiteral("数据细节"), QStringLiteral("结尾 谢谢")};

// "mm:ss", as the report writes a time.
QString minutesAndSeconds(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A Keynote show of five pages followed by the coordinator, the glasses connected and every
// page's notes on them. Keynote can be made to answer nothing, and can open another deck.
struct KeynoteTalk : ::testing::Test
{
    void SetUp() override
    {
        rig.openKeynote(QStringLiteral("季度回顾"), fiveNotes, true);
        rig.scripts.intercept = [this](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
            // Busy: the state query times out, as a Keynote stuck in a dialog does.
            if (keynoteBusy && call.body == FakeOfficeScripts::keynoteState)
                return FakeScriptHost::timeout();
            return also ? also(call) : std::nullopt;
        };
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes() == CoordinatorRig::byPage(fiveNotes); }, 10));
        rig.loop.runFor(1);
    }

    PageState glassesPage() const
    {
        return rig.glasses->pageState().value_or(PageState(-1, -1, 0, 0, 0, 0, false, false));
    }
    // Keynote closes this deck and opens another one, at its first slide.
    void openAnotherDeck(const QString &title, const QStringList &notes)
    {
        FakeKeynote &keynote = rig.scripts.keynote;
        keynote.title = title;
        keynote.slide = 1;
        keynote.slideCount = notes.size();
        keynote.notes.clear();
        for (const QString &text : notes)
            keynote.notes.append(ScriptValue::fromText(text));
    }
    int notesReads() const { return rig.scripts.bodies().filter(QStringLiteral("presenter notes of every slide")).size(); }
    int deliveries() const { return rig.logMessages().filter(QStringLiteral("讲稿可靠同步已入队")).size(); }
    // Every page-state frame since the `from`th, each as the glasses' own parser reads it.
    QList<std::optional<PageState>> pageStatesFrom(qsizetype from) const
    {
        QList<std::optional<PageState>> states;
        for (const QByteArray &frame : rig.glasses->pageStateFrames().mid(from))
            states.append(PageState::parse(QString::fromUtf8(frame)));
        return states;
    }

    CoordinatorRig rig;
    bool keynoteBusy = false;
    // Another answer a test wants from Keynote.
    std::function<std::optional<ScriptOutcome>(const FakeScriptHost::Call &)> also;
};

} // namespace

TEST_F(KeynoteTalk, OneUnansweredQueryKeepsTheDeckItsNotesItsStatisticsAndTheGlassesAsTheyWere)
{
    rig.loop.runFor(15);
    const ConsoleViewModel &vm = rig.app->vm();
    ASSERT_GE(rig.app->rehearsal().totalSeconds(), 15);
    const qsizetype pageFrames = rig.glasses->pageStateFrames().size();
    const qsizetype notesFrames = rig.glasses->scriptFrames().size();
    const int reads = notesReads();

    keynoteBusy = true; // for one sync tick
    rig.loop.runFor(0.4);
    keynoteBusy = false;
    rig.loop.runFor(2);

    // Nothing went to the glasses: no empty page state, no notes again.
    EXPECT_EQ(rig.glasses->pageStateFrames().size(), pageFrames);
    EXPECT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
    EXPECT_EQ(rig.glasses->scriptFrames().size(), notesFrames);
    EXPECT_EQ(notesReads(), reads);
    EXPECT_EQ(vm.documentTitle(), "季度回顾");
    EXPECT_EQ(vm.notesSyncedCount(), 5);

    // Every second of the talk is in the report, on the page it was spent on.
    EXPECT_EQ(rig.app->rehearsal().totalSeconds(), vm.elapsedSeconds());
    const QString report = rig.exportReport();
    const QString talk = minutesAndSeconds(vm.elapsedSeconds());
    EXPECT_TRUE(report.contains(QStringLiteral("- **实际用时**：") + talk)) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("| 第 1 页 | ") + talk + QStringLiteral(" | 1 |"))) << report.toStdString();
}

TEST_F(KeynoteTalk, ABusyApplicationLosesNoSecondOfTheTalkAndNoPageGetsItsNotesTwice)
{
    const ConsoleViewModel &vm = rig.app->vm();
    const qsizetype notesFrames = rig.glasses->scriptFrames().size();
    const qsizetype pageFrames = rig.glasses->pageStateFrames().size();
    // For ten seconds every second snapshot is absent, while the presenter moves on twice.
    for (int tick = 0; tick < 25; ++tick) {
        keynoteBusy = tick % 2 == 1;
        if (tick == 6 || tick == 16)
            ++rig.scripts.keynote.slide;
        rig.loop.runFor(0.4);
    }
    keynoteBusy = false;
    rig.loop.runFor(1);

    EXPECT_EQ(vm.currentPage(), 3);
    EXPECT_EQ(rig.app->rehearsal().totalSeconds(), vm.elapsedSeconds());
    const QString report = rig.exportReport();
    EXPECT_TRUE(report.contains(QStringLiteral("- **实际用时**：") + minutesAndSeconds(vm.elapsedSeconds()))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("- **已讲页数**：3 / 5 页"))) << report.toStdString();
    qint64 rows = 0;
    for (qint64 page = 1; page <= 3; ++page)
        rows += rig.app->rehearsal().dwellSeconds().value(page);
    EXPECT_EQ(rows, vm.elapsedSeconds());

    // The glasses saw the deck's pages go by and never an empty deck; the notes came once.
    EXPECT_EQ(rig.glasses->scriptFrames().size(), notesFrames);
    QList<qint64> pages;
    for (const auto &state : pageStatesFrom(pageFrames)) {
        ASSERT_TRUE(state);
        EXPECT_EQ(state->total, 5);
        pages.append(state->page);
    }
    EXPECT_EQ(pages, (QList<qint64>{2, 3}));
    const QList<QByteArray> frames = rig.glasses->scriptFrames();
    for (qint64 page = 1; page <= 5; ++page) {
        const QByteArray first = "#S" + QByteArray::number(page) + ",0,";
        EXPECT_EQ(std::count_if(frames.cbegin(), frames.cend(), [&](const QByteArray &frame) { return frame.startsWith(first); }), 1)
            << page;
    }
}

TEST_F(KeynoteTalk, AfterTheGraceTheDeckIsGoneAndWhatComesBackIsANewDeck)
{
    rig.loop.runFor(5);
    const int reads = notesReads();
    keynoteBusy = true;
    rig.loop.runFor(1);
    // A few unanswered ticks are still the same deck.
    EXPECT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
    rig.loop.runFor(0.7);
    // Then it is gone: the glasses are cleared and the console says so.
    EXPECT_EQ(glassesPage(), PageState(0, 0, 0, 0, 0, 0, false, false));
    EXPECT_EQ(rig.app->vm().documentTitle(), "打开 Keynote、PowerPoint 或 WPS 自动接管");

    keynoteBusy = false;
    rig.loop.runFor(1);
    EXPECT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
    EXPECT_EQ(notesReads(), reads + 1);
    EXPECT_LT(rig.app->rehearsal().totalSeconds(), rig.app->vm().elapsedSeconds());
}

TEST_F(KeynoteTalk, ADeckClosedInARunningApplicationClearsTheGlassesAtTheNextTick)
{
    rig.loop.runFor(2);
    // Keynote answers, and says it has no document: closed, not busy.
    rig.scripts.keynote.hasDocument = false;
    rig.loop.runFor(0.5);
    EXPECT_EQ(glassesPage(), PageState(0, 0, 0, 0, 0, 0, false, false));
    EXPECT_EQ(rig.app->vm().documentTitle(), "打开 Keynote、PowerPoint 或 WPS 自动接管");

    // A busy tick after a reopened deck is still the grace's, not a closed deck.
    rig.scripts.keynote.hasDocument = true;
    rig.loop.runFor(1);
    ASSERT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
    keynoteBusy = true;
    rig.loop.runFor(0.5);
    EXPECT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
}

TEST_F(KeynoteTalk, ANewDeckReadInsideAPageShieldTakesItsOwnPageAndTheReportItsOwnRows)
{
    rig.scripts.keynote.slide = 4;
    rig.loop.runFor(0.5);
    ASSERT_EQ(glassesPage().page, 4);
    const qsizetype before = rig.glasses->pageStateFrames().size();

    rig.glassesSend(QStringLiteral("next"));
    ASSERT_EQ(glassesPage(), PageState(5, 5, 0, 0, 0, 0, false, false));
    // Inside the step's shield Keynote opens a deck of two pages.
    openAnotherDeck(QStringLiteral("新方案"), {QStringLiteral("甲"), QStringLiteral("乙")});
    rig.loop.runFor(0.5);

    EXPECT_EQ(rig.app->currentState().page, 1);
    EXPECT_EQ(rig.app->vm().currentPage(), 1);
    EXPECT_EQ(rig.app->vm().totalPages(), 2);
    EXPECT_EQ(glassesPage(), PageState(1, 2, 0, 0, 0, 0, false, false));
    for (const auto &state : pageStatesFrom(before)) {
        ASSERT_TRUE(state) << "a frame the glasses refuse";
        EXPECT_LE(state->page, state->total);
    }
    EXPECT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes().value(2) == QStringLiteral("乙"); }, 5));

    rig.loop.runFor(5);
    const QString report = rig.exportReport();
    EXPECT_TRUE(report.contains(QStringLiteral("- **文稿名称**：新方案"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("- **已讲页数**：1 / 2 页"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("| 第 2 页 |"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("| 第 3 页 |"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("| 第 5 页 |"))) << report.toStdString();
}

TEST_F(KeynoteTalk, AJumpsReadBackAndRetryStayWithTheDeckTheJumpWasFor)
{
    // Keynote does not take the first jump; then another deck opens before the read-back.
    const QString jumpToFour = QStringLiteral("set current slide of front document to slide 4");
    for (const double opensAfter : {0.05, 0.3, 0.55}) {
        SCOPED_TRACE(opensAfter);
        openAnotherDeck(QStringLiteral("季度回顾"), fiveNotes);
        rig.loop.runFor(3);
        ASSERT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
        rig.scripts.clearCalls();
        bool ignored = false;
        also = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
            if (call.body.contains(jumpToFour) && !ignored) {
                ignored = true;
                return ScriptOutcome::success(ScriptValue::fromBool(true));
            }
            return std::nullopt;
        };

        rig.glassesSend(QStringLiteral("goto:4"));
        rig.loop.runFor(opensAfter - 0.05);
        openAnotherDeck(QStringLiteral("预算"), {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                                 QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六")});
        rig.loop.runFor(3);

        EXPECT_EQ(rig.scripts.bodies().filter(jumpToFour).size(), 1);
        EXPECT_EQ(rig.scripts.keynote.slide, 1);
        EXPECT_EQ(glassesPage(), PageState(1, 6, 0, 0, 0, 0, false, false));
        EXPECT_EQ(rig.app->vm().currentPage(), 1);
        // The new deck's report never saw its page 4.
        EXPECT_TRUE(rig.exportReport().contains(QStringLiteral("| 第 4 页 | 00:00 | 0 |")));
        also = nullptr;
        rig.loop.runFor(1.5);
    }
}

TEST_F(KeynoteTalk, APresenterForwardAwaitingItsAcknowledgementIsDroppedWithTheDeckItWasFor)
{
    ASSERT_TRUE(rig.input.isTapEnabled());
    EXPECT_EQ(rig.input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::drop);
    rig.loop.runFor(0.05);
    ASSERT_EQ(rig.glasses->settingsFrames(QStringLiteral("R")).size(), 1);
    // The glasses never acknowledge; another deck opens before the forward is overdue.
    openAnotherDeck(QStringLiteral("预算"), {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    rig.loop.runFor(2);

    EXPECT_EQ(rig.scripts.keynote.slide, 1);
    EXPECT_EQ(glassesPage(), PageState(1, 3, 0, 0, 0, 0, false, false));
    EXPECT_TRUE(rig.logMessages().filter(QStringLiteral("本地兜底执行")).isEmpty());
    EXPECT_EQ(rig.app->presenterTracker().pendingCount(), 0);
    EXPECT_TRUE(rig.exportReport().contains(QStringLiteral("| 第 2 页 | 00:00 | 0 |")));
}

TEST_F(KeynoteTalk, AForcedResyncStaysForcedWhenAConnectedStatusAsksForTheNotesMeanwhile)
{
    const qsizetype notesFrames = rig.glasses->scriptFrames().size();
    const int before = deliveries();
    // A rename re-emits the connected status, which asks for the notes unforced.
    rig.app->ble().renameCurrentGlasses(QStringLiteral("玳瑁二号"));
    rig.app->vm().onResync();
    rig.loop.runFor(2);

    EXPECT_EQ(rig.app->vm().glassesNickname(), "玳瑁二号");
    EXPECT_EQ(deliveries(), before + 1);
    EXPECT_GE(rig.glasses->scriptFrames().size(), notesFrames + 5);
    EXPECT_EQ(rig.glasses->notes(), CoordinatorRig::byPage(fiveNotes));
}

TEST_F(KeynoteTalk, ANotesReadThatFailsKeepsTheScriptAndIsMadeAgainUntilKeynoteAnswers)
{
    const ConsoleViewModel &vm = rig.app->vm();
    bool notesTimeOut = false;
    also = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (notesTimeOut && call.body == FakeOfficeScripts::keynoteNotes)
            return FakeScriptHost::timeout();
        return std::nullopt;
    };
    const auto failures = [&] { return rig.logMessages().filter(QStringLiteral("没读到 Keynote 的讲稿")); };
    const struct
    {
        const char *name;
        std::function<void()> askForNotes;
    } askers[] = {
        {"the presenter resyncs", [&] { rig.app->vm().onResync(); }},
        {"the glasses come back with a new session", [&] { rig.glasses->restart(QStringLiteral("s2")); }},
    };
    for (const auto &asker : askers) {
        SCOPED_TRACE(asker.name);
        const qsizetype failed = failures().size();
        const int handed = deliveries();
        const int reads = notesReads();
        notesTimeOut = true;
        asker.askForNotes();
        ASSERT_TRUE(rig.loop.runUntil([&] { return notesReads() > reads; }, 10));
        rig.loop.runFor(0.5);
        // Nothing was wiped: the glasses and the console keep the deck's notes.
        EXPECT_EQ(rig.glasses->notes(), CoordinatorRig::byPage(fiveNotes));
        EXPECT_EQ(deliveries(), handed);
        EXPECT_EQ(vm.notesSyncedCount(), 5);
        EXPECT_EQ(vm.currentNoteText(), fiveNotes[0]);
        // The read made again a second later fails too; the next waits two seconds.
        ASSERT_TRUE(rig.loop.runUntil([&] { return failures().size() == failed + 2; }, 10));
        EXPECT_EQ(failures().mid(failed), (QStringList{QStringLiteral("没读到 Keynote 的讲稿，先保留现有讲稿，1 秒后再读"),
                                                       QStringLiteral("没读到 Keynote 的讲稿，先保留现有讲稿，2 秒后再读")}));
        EXPECT_EQ(rig.glasses->notes(), CoordinatorRig::byPage(fiveNotes));

        // Keynote answers again: the next read hands the notes to the glasses.
        notesTimeOut = false;
        EXPECT_TRUE(rig.loop.runUntil([&] { return deliveries() == handed + 1; }, 3));
        rig.loop.runFor(40);
        EXPECT_EQ(failures().size(), failed + 2);
        EXPECT_EQ(deliveries(), handed + 1);
        EXPECT_EQ(rig.glasses->notes(), CoordinatorRig::byPage(fiveNotes));
        EXPECT_EQ(vm.notesSyncedCount(), 5);
    }
}

TEST_F(KeynoteTalk, AStepDuringAJumpsReadBackGoesOnFromThePageTheJumpAskedFor)
{
    const QString jumpToThree = QStringLiteral("set current slide of front document to slide 3 of front document");
    for (const double stepAfter : {0.1, 0.3, 0.5}) {
        SCOPED_TRACE(stepAfter);
        rig.scripts.keynote.slide = 1;
        rig.loop.runFor(3);
        ASSERT_EQ(glassesPage().page, 1);
        rig.scripts.clearCalls();
        const qsizetype before = rig.glasses->pageStateFrames().size();
        const QMap<qint64, qint64> visits = rig.app->rehearsal().visits();

        rig.glassesSend(QStringLiteral("goto:3"));
        rig.loop.runFor(stepAfter - 0.05);
        rig.app->vm().onStepSlide(1);
        rig.loop.runFor(3);

        // The jump is sent once and not taken back; the step goes on from page 3.
        EXPECT_EQ(rig.scripts.bodies().filter(jumpToThree).size(), 1);
        EXPECT_EQ(rig.scripts.keynote.slide, 4);
        QList<qint64> pages;
        for (const auto &state : pageStatesFrom(before))
            pages.append(state ? state->page : -1);
        EXPECT_EQ(pages, QList<qint64>{4});
        EXPECT_EQ(rig.app->vm().currentPage(), 4);
        const QMap<qint64, qint64> visited = CoordinatorRig::reportVisits(rig.exportReport());
        EXPECT_EQ(visited.value(4), visits.value(4) + 1);
        EXPECT_EQ(visited.value(2), 0);
        EXPECT_EQ(visited.value(3), 0);
    }
}

TEST_F(KeynoteTalk, ANewDeckIsEnteredOnItsFirstPageAndStartsItsPageTimerWhateverThePageNumber)
{
    const ConsoleViewModel &vm = rig.app->vm();
    rig.loop.runFor(20);
    ASSERT_GE(vm.pageElapsedSeconds(), 20);
    const auto checkNewDeckAfterFourSeconds = [&](const QString &title) {
        rig.loop.runFor(4);
        EXPECT_LE(vm.pageElapsedSeconds(), 4);
        const QString report = rig.exportReport();
        EXPECT_TRUE(report.contains(QStringLiteral("- **文稿名称**：") + title)) << report.toStdString();
        EXPECT_EQ(CoordinatorRig::reportVisits(report).value(1), 1) << report.toStdString();
        EXPECT_EQ(rig.app->rehearsal().dwellSeconds().value(1), vm.pageElapsedSeconds());
    };

    // Keynote opens another deck, on page 1 as the last one was.
    openAnotherDeck(QStringLiteral("新方案"), {QStringLiteral("甲"), QStringLiteral("乙")});
    checkNewDeckAfterFourSeconds(QStringLiteral("新方案"));

    // The presenter picks PowerPoint, whose show is on page 1 too.
    rig.loop.runFor(20);
    rig.scripts.keynote.playing = false;
    rig.loop.runFor(1.5);
    rig.openPowerPoint(QStringLiteral("路演"), {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}, true);
    rig.app->vm().onSelectTarget(PresentationController::OfficeApp::powerPoint);
    checkNewDeckAfterFourSeconds(QStringLiteral("路演"));
    EXPECT_EQ(glassesPage(), PageState(1, 3, 0, 0, 0, 0, false, false));
}

TEST_F(KeynoteTalk, AReportExportedAfterTheDeckClosedNamesTheDeckThatWasRehearsed)
{
    rig.loop.runFor(5);
    rig.scripts.keynote.hasDocument = false;
    rig.loop.runFor(0.5);
    ASSERT_EQ(rig.app->vm().documentTitle(), "打开 Keynote、PowerPoint 或 WPS 自动接管");
    EXPECT_TRUE(rig.exportReport().contains(QStringLiteral("- **文稿名称**：季度回顾\n")));
    // A new target, or statistics started again, keep the name too.
    rig.app->vm().onSetTargetMinutes(30);
    EXPECT_TRUE(rig.exportReport().contains(QStringLiteral("- **文稿名称**：季度回顾\n")));
    rig.app->vm().onResetTimer();
    EXPECT_TRUE(rig.exportReport().contains(QStringLiteral("- **文稿名称**：季度回顾\n")));
}

TEST(AppDelegateAddonCommands, AStepTakenWithNoApplicationOpenNeverRunsInAnAddonThatLoadsLater)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    ASSERT_FALSE(rig.app->activeApp());
    rig.app->vm().onStepSlide(1); // nothing open: it goes to the add-on's slot

    // An add-on that loads now, and one that loads ten minutes later, each start at 0.
    rig.loop.runFor(0.5);
    const QJsonObject soon = rig.wpsPoll(QStringLiteral("wps-1a2b3c4d"), 0);
    EXPECT_EQ(soon.value(QStringLiteral("command")).toString(), "");
    rig.loop.runFor(600);
    const QJsonObject late = rig.wpsPoll(QStringLiteral("wps-5e6f7a8b"), 0);
    EXPECT_EQ(late.value(QStringLiteral("command")).toString(), "");

    // What is asked after a session loaded reaches it.
    rig.app->vm().onStepSlide(-1);
    ASSERT_TRUE(rig.waitForBridge([&] {
        return rig.wpsPoll(QStringLiteral("wps-5e6f7a8b"), 0).value(QStringLiteral("command")).toString() == "prev";
    }));
    EXPECT_EQ(rig.wpsPoll(QStringLiteral("wps-5e6f7a8b"), 0).value(QStringLiteral("sequence")).toInteger(), 2);
}

TEST(AppDelegateAddonCommands, ACommandTheAddonDoesNotTakeWithinTwoSecondsExpires)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    const QString client = QStringLiteral("wps-0c0ffee0");
    EXPECT_EQ(rig.wpsPoll(client, 0).value(QStringLiteral("command")).toString(), "");

    // Taken within its time.
    rig.app->vm().onStepSlide(1);
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.wpsPoll(client, 0).value(QStringLiteral("command")).toString(), "next");

    // WPS is busy and polls again only after three seconds: the command has gone.
    rig.app->vm().onStepSlide(-1);
    rig.loop.runFor(3);
    ASSERT_TRUE(rig.waitForBridge(
        [&] { return rig.wpsPoll(client, 1).value(QStringLiteral("command")).toString().isEmpty(); }));
    EXPECT_EQ(rig.wpsPoll(client, 1).value(QStringLiteral("sequence")).toInteger(), 2);
}

TEST(AppDelegateAddonCommands, APollRightAfterAStepIsAnsweredWithIt)
{
    const OneProcessor pinned; // before the rig: the bridge's thread is started on it
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    const QString client = QStringLiteral("wps-0badcafe");
    ASSERT_EQ(rig.wpsPoll(client, 0).value(QStringLiteral("sequence")).toInteger(), 0);

    QList<qint64> missed;
    for (qint64 step = 1; step <= 300; ++step) {
        const bool forward = step % 2 == 1;
        rig.app->vm().onStepSlide(forward ? 1 : -1);
        const QJsonObject slot = rig.wpsPoll(client, step - 1);
        if (slot.value(QStringLiteral("sequence")).toInteger() != step
            || slot.value(QStringLiteral("command")).toString() != (forward ? "next" : "prev"))
            missed.append(step);
    }
    EXPECT_EQ(missed, QList<qint64>());
}
