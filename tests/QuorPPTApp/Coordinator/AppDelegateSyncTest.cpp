/*
 * Checks how the coordinator follows a running deck: when a read counts as the same deck, where
 * the notes come from, what the timers and the statistics record and which pages reach the
 * glasses. Keynote and PowerPoint are read on sync ticks, while the WPS add-on pushes its reports
 * and fetches commands. The coordinator shows a step at once, before the add-on has carried it
 * out, so several tests make sure that a late report does not take the page back. The helpers
 * write real deck files and keep a simulated add-on running at its own pace, and the results are
 * read from the glasses, the view model and the exported report.
 */
#include "support/Rigs/CoordinatorRig.h"

#include "Log.h"
#include "RehearsalAnalytics.h"
#include "support/Fixtures/PptxBuilder.h"
#include "support/Rigs/SimulatedWpsAddon.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Counts the scripts that ask for the notes of the whole deck, recognised by a phrase in their
// text. The number grows over a test, so compare it with an earlier value or a known start.
int notesReads(const CoordinatorRig &rig)
{
    return rig.scripts.bodies().filter(QStringLiteral("presenter notes of every slide")).size();
}

// A deck of `slides` pages whose notes name their page, written into the rig's home.
QString writeDeck(const CoordinatorRig &rig, const QString &name, qint64 slides, const QString &notesPrefix)
{
    // Each page's note is the prefix plus its number, so a note found on the glasses tells both
    // the file and the page it came from.
    QList<PptxBuilder::Slide> pages;
    for (qint64 page = 1; page <= slides; ++page)
        pages.append({page, {notesPrefix + QString::number(page)}});
    const QString path = rig.home.filePath(name);
    // The name may carry a folder, as in "v1/路演.pptx", which must exist before the file can be
    // written.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(PptxBuilder::deck(pages).write(path));
    return path;
}

// The glasses connected, a WPS show driven by the add-on at its cadence.
struct WpsAddonShow
{
    // The file is written before the add-on is built, since the add-on is given its path. The
    // constructor comes back with the glasses connected and the notes of all pages synced, so a
    // test starts from a settled show.
    explicit WpsAddonShow(qint64 slides, const QString &name = QStringLiteral("年终汇报.pptx"))
        : deck(writeDeck(rig, name, slides, QStringLiteral("讲稿 "))), addon(rig, slides, deck)
    {
        rig.bringWpsToFront();
        rig.launch();
        EXPECT_TRUE(rig.runUntilConnected());
        addon.start();
        // Every page of the written deck has a note, so the synced count reaches the page count
        // once the file is parsed.
        EXPECT_TRUE(rig.loop.runUntil([&] { return rig.app->vm().notesSyncedCount() == slides; }, 5));
        rig.loop.runFor(1);
    }
    PageState glassesPage() const
    {
        // With no page state yet it gives page -1 of -1, which matches no real page, so a
        // comparison fails instead of reading an empty optional.
        return rig.glasses->pageState().value_or(PageState(-1, -1, 0, 0, 0, 0, false, false));
    }
    // The pages of the page-state frames since the `from`th.
    QList<qint64> pagesFrom(qsizetype from) const
    {
        QList<qint64> pages;
        for (const QByteArray &frame : rig.glasses->pageStateFrames().mid(from)) {
            const auto state = PageState::parse(QString::fromUtf8(frame));
            // A frame that cannot be parsed is kept as -1, so it breaks the expected order rather
            // than vanishing from it.
            pages.append(state ? state->page : -1);
        }
        return pages;
    }

    // Members are built in the order they are declared: the file needs the rig's home and the
    // add-on needs both, so these three must not be reordered.
    CoordinatorRig rig;
    QString deck;
    SimulatedWpsAddon addon;
};

} // namespace

TEST(AppDelegateSync, TheSameDeckReopenedIsOneDeckATitleChangeIsANewOne)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false; // a connection asks for the notes too
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    rig.launch();
    rig.loop.runFor(2);
    EXPECT_EQ(notesReads(rig), 1);
    EXPECT_EQ(rig.app->rehearsal().deckTitle(), "Deck");

    // Same application, page count and title on every tick: one deck, read once.
    rig.loop.runFor(3);
    EXPECT_EQ(notesReads(rig), 1);
    const qint64 dwell = rig.app->rehearsal().totalSeconds();
    EXPECT_GT(dwell, 0);

    // Application and page count stay the same; the title alone makes it a new deck, with its
    // notes read again and its statistics started over.
    rig.scripts.keynote.title = QStringLiteral("Deck v2");
    rig.loop.runFor(0.5);
    EXPECT_EQ(notesReads(rig), 2);
    EXPECT_EQ(rig.app->vm().documentTitle(), "Deck v2");
    EXPECT_EQ(rig.app->rehearsal().deckTitle(), "Deck v2");
    EXPECT_LT(rig.app->rehearsal().totalSeconds(), dwell); // reset with the new deck
}

TEST(AppDelegateSync, AClosedTargetApplicationIsNamedInTheGuidance)
{
    CoordinatorRig rig;
    rig.openPowerPoint(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b")}, false);
    rig.launch();
    rig.app->vm().onSelectTarget(PresentationController::OfficeApp::powerPoint);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("切换到 PowerPoint")));
    rig.loop.runFor(0.5);
    ASSERT_EQ(rig.app->currentState().total, 2);
    // Both the process and its presentations have to go, or one of them would still say that
    // PowerPoint is there.
    rig.workspace.quit(CoordinatorRig::powerPointPid);
    rig.scripts.powerPointTargets.clear();
    rig.loop.runFor(0.5);
    EXPECT_EQ(rig.app->vm().documentTitle(), "PowerPoint 没打开，或里面没有演示文件");
    // The chosen target stays PowerPoint after it has closed, which is why the guidance can name
    // it.
    EXPECT_EQ(rig.app->vm().activeAppName(), "PowerPoint");
}

TEST(AppDelegateSync, ThePageTimerCountsOnlyWhileTheTalkTimerRuns)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b")}, false);
    rig.launch();
    rig.loop.runFor(3);
    EXPECT_FALSE(rig.app->vm().timerRunning());
    EXPECT_EQ(rig.app->vm().elapsedSeconds(), 0);
    EXPECT_EQ(rig.app->vm().pageElapsedSeconds(), 0);
    // The statistics stand still together with the timers, so time before the talk is not charged
    // to a page.
    EXPECT_EQ(rig.app->rehearsal().totalSeconds(), 0);

    rig.app->vm().onToggleTimer();
    rig.loop.runFor(3);
    EXPECT_EQ(rig.app->vm().pageElapsedSeconds(), 3);
    rig.app->vm().onToggleTimer();
    // The page changes while the timer is stopped: the page time falls from 3 to 0, but the talk
    // time and the dwell of page 1 both keep their 3 seconds.
    rig.scripts.keynote.slide = 2;
    rig.loop.runFor(2);
    EXPECT_EQ(rig.app->vm().pageElapsedSeconds(), 0); // a page change still resets it
    EXPECT_EQ(rig.app->vm().elapsedSeconds(), 3);
    EXPECT_EQ(rig.app->rehearsal().dwellSeconds().value(1), 3);
}

TEST(AppDelegateSync, AnAnswerToAnOlderNotesRequestIsDropped)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b")}, false);
    rig.launch();
    rig.loop.runFor(1);
    // The real notes must be in place first, or there would be nothing for the stale answer to
    // overwrite.
    ASSERT_EQ(rig.app->cachedNotes().value(1), "a");
    // A freshly made id belongs to no request the coordinator has sent, so the answer must be
    // dropped whatever it contains.
    rig.app->applyNotes(QMap<qint64, QString>{{1, QStringLiteral("stale")}}, QUuid::createUuid(), true);
    EXPECT_EQ(rig.app->cachedNotes().value(1), "a");
    EXPECT_EQ(rig.app->vm().currentNoteText(), "a");
}

TEST(AppDelegateSync, WpsAddonReportsDriveTheDeckAndTakeItsCommandsWhileLive)
{
    CoordinatorRig rig;
    const QString deck = rig.home.filePath(QStringLiteral("年终汇报.pptx"));
    // The second page has no notes, so the synced count below is 2 for a deck of 3 pages.
    ASSERT_TRUE(PptxBuilder::deck({{1, {QStringLiteral("第一页讲稿")}}, {2, {}}, {3, {QStringLiteral("收尾")}}}).write(deck));
    rig.bringWpsToFront();
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());

    ASSERT_TRUE(rig.reportWpsPage(2, 3, QStringLiteral("slideshow"), 0, deck));
    rig.loop.runFor(0.05);
    const ConsoleViewModel &vm = rig.app->vm();
    EXPECT_EQ(rig.app->activeApp(), PresentationController::OfficeApp::wps);
    EXPECT_EQ(vm.activeAppName(), "WPS Office");
    EXPECT_EQ(vm.documentTitle(), "年终汇报.pptx");
    EXPECT_TRUE(vm.isPresenting());
    EXPECT_TRUE(vm.timerRunning());
    // The notes come from the file WPS has open, parsed off the main thread.
    EXPECT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes().value(3) == QStringLiteral("收尾"); }, 5));
    EXPECT_EQ(vm.notesSyncedCount(), 2);
    // The page comes from the add-on's report, not from the file, which knows no current page.
    EXPECT_EQ(rig.glasses->pageState()->page, 2);

    // While the add-on reports, nobody asks the applications, and commands go to the add-on.
    rig.scripts.clearCalls();
    rig.glassesSend(QStringLiteral("next"));
    EXPECT_EQ(rig.wpsCommand(), "next");
    // The glasses show page 3 although the add-on has not reported it yet: the step counts from
    // the moment it is given.
    EXPECT_EQ(rig.glasses->pageState()->page, 3);
    rig.app->vm().onToggleBlank();
    EXPECT_EQ(rig.app->currentState().blank, 1); // at once, before the add-on acts
    EXPECT_EQ(rig.wpsCommand(), "blank");
    rig.app->vm().onGotoSlide(1);
    EXPECT_EQ(rig.wpsCommand(), "goto:1");
    // A step, a blank toggle and a jump have gone by without a single script being sent.
    EXPECT_TRUE(rig.scripts.calls().isEmpty());

    // An ended show: presenting off, the talk timer keeps running.
    ASSERT_TRUE(rig.reportWpsPage(3, 3, QStringLiteral("ended"), 0, deck));
    // Ending the show does not close the deck, so the file given in the report stays the same.
    EXPECT_TRUE(rig.app->currentState().isEnded);
    EXPECT_FALSE(vm.isPresenting());
    EXPECT_TRUE(vm.timerRunning());

    // A report without a file is a new deck named generically.
    ASSERT_TRUE(rig.reportWpsPage(1, 4, QStringLiteral("edit"), 0, QString()));
    // Without a path there is no file name for the title, so the general one is used, and the page
    // count comes from the report alone.
    EXPECT_EQ(vm.documentTitle(), "WPS 演示");
    EXPECT_EQ(vm.totalPages(), 4);
}

TEST(AppDelegateSync, AWpsAddonThatCannotReadThePageLeavesTheTickToTheDirectDriver)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.bringWpsToFront();
    QStringList reads;
    // The direct driver has no counter to ask, so its reads are recognised by the diagnostic line
    // each one writes.
    Log::setObserver([&](const Log::Record &record) {
        if (record.category == QLatin1String("WpsDiag") && record.message.startsWith(QLatin1String("queryWps:")))
            reads.append(record.message);
    });
    rig.launch();
    const QString deck = QStringLiteral("/decks/年终汇报.pptx");
    ASSERT_TRUE(rig.reportWpsPage(4, 9, QStringLiteral("slideshow"), 0, deck));
    rig.loop.runFor(0.5);
    // Half a second passes before the list is cleared, so reads from before the report took hold
    // are not counted.
    reads.clear();
    rig.loop.runFor(0.5);
    EXPECT_TRUE(reads.isEmpty()) << "the add-on's pages are the truth while it reads them";

    // Unknown: no page taken from it, WPS is read and driven directly from the next tick on.
    ASSERT_TRUE(rig.reportWpsPage(0, 9, QStringLiteral("unknown"), 0, deck));
    // The report says page 0, but with the state "unknown" that is no page at all, so the last
    // known page 4 stays.
    EXPECT_EQ(rig.app->currentState().page, 4);
    rig.loop.runFor(0.5);
    EXPECT_FALSE(reads.isEmpty());
    // Remembers how many keys were pressed, as the step must now arrive as a key press.
    const qsizetype keys = rig.input.keys().size();
    rig.app->executeManualSlideAction(GlassesAction::next());
    rig.loop.runFor(0.1);
    // Nothing waits for the add-on: a step sent both ways would turn two pages.
    EXPECT_EQ(rig.wpsCommand(), QString());
    EXPECT_GT(rig.input.keys().size(), keys);

    // Once it reads the page again, it is the truth again.
    ASSERT_TRUE(rig.reportWpsPage(6, 9, QStringLiteral("slideshow"), 0, deck));
    EXPECT_EQ(rig.app->currentState().page, 6);
    // Again time to settle, so that direct reads left over from the unknown phase are not held
    // against the add-on.
    rig.loop.runFor(0.5);
    reads.clear();
    rig.app->executeManualSlideAction(GlassesAction::next());
    EXPECT_EQ(rig.wpsCommand(), "next");
    rig.loop.runFor(0.5);
    EXPECT_TRUE(reads.isEmpty());
    Log::setObserver({});
}

TEST(AppDelegateSync, AWpsReportBeyondAnyDeckChangesNothing)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    // Page and count are both above 65535, and the report is dropped as a whole: not even the
    // active application or the presenting state is taken from it.
    rig.app->handleWpsPage({70000, 70000, QStringLiteral("slideshow"), 0, QStringLiteral("/x.pptx")});
    EXPECT_FALSE(rig.app->activeApp());
    EXPECT_EQ(rig.app->currentState().total, 0);
    EXPECT_FALSE(rig.app->isPresenting());
}

TEST(AppDelegateSync, StepsThroughAWpsShowAtTheAddonsCadenceGoForwardOnlyAndCountEachPageOnce)
{
    WpsAddonShow show(26);
    // Page 1 has already been sent to the glasses, so the frames collected from here on start with
    // page 2.
    ASSERT_EQ(show.glassesPage(), PageState(1, 26, 0, 0, 0, 0, false, false));
    const qsizetype before = show.rig.glasses->pageStateFrames().size();
    // Steps at every moment between the add-on's reports and polls.
    for (int step = 0; step < 25; ++step) {
        // The call moves the page at once, while the add-on picks the command up at its next poll.
        // A report read in between still names the old page and must not win.
        show.rig.app->vm().onStepSlide(1);
        show.rig.loop.runFor(0.61);
    }
    show.rig.loop.runFor(1);

    EXPECT_EQ(show.addon.executed, QStringList(25, QStringLiteral("next")));
    // From page 1, 25 steps end on page 26, the last one, so no step was lost or carried out
    // twice.
    EXPECT_EQ(show.addon.position, 26);
    // Every page once, in order: no report the add-on read before its step took the page back.
    QList<qint64> forward;
    for (qint64 page = 2; page <= 26; ++page)
        forward.append(page);
    // Equality of the whole list rules out a page that is missing, repeated or out of order.
    EXPECT_EQ(show.pagesFrom(before), forward);
    // Taken from the exported report rather than from memory, so the counting and the report are
    // both covered. Page 1 is among the 26, entered when the show began.
    const QMap<qint64, qint64> visits = CoordinatorRig::reportVisits(show.rig.exportReport());
    EXPECT_EQ(visits.size(), 26);
    for (auto it = visits.cbegin(); it != visits.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "page " << it.key();
}

TEST(AppDelegateSync, AStepRightAfterAJumpInAWpsShowGoesOnFromThePageTheJumpAskedFor)
{
    WpsAddonShow show(10);
    // The delays run from well before the add-on's next poll to long after it, so the step meets
    // the jump both unfetched and already carried out.
    for (const double stepAfter : {0.05, 0.1, 0.2, 0.3, 0.5}) {
        SCOPED_TRACE(stepAfter);
        show.addon.position = 1;
        // Lets the return to page 1 be reported and leftovers of the previous round die away
        // before the next one starts.
        show.rig.loop.runFor(3);
        ASSERT_EQ(show.glassesPage().page, 1);
        const qsizetype before = show.rig.glasses->pageStateFrames().size();
        // Right after a poll: a step within 150 ms comes before the add-on polls again.
        const int polls = show.addon.polls;
        ASSERT_TRUE(show.rig.loop.runUntil([&] { return show.addon.polls > polls; }, 1));
        show.rig.app->vm().onGotoSlide(3);
        show.rig.loop.runFor(stepAfter);
        show.rig.app->vm().onStepSlide(1);
        show.rig.loop.runFor(2);

        // Page 3 shows only when WPS showed it before the step; nothing goes back.
        EXPECT_EQ(show.addon.position, 4);
        // From page 1, the jump asks for 3 and the step makes it 4. A quick step may overtake the
        // jump, so the glasses see 4 alone; a slow one gives 3, then 4. Page 2 would mean the step
        // had counted from the old page.
        const QList<qint64> pages = show.pagesFrom(before);
        EXPECT_TRUE(pages == QList<qint64>{4} || pages == (QList<qint64>{3, 4})) << ::testing::PrintToString(pages);
        EXPECT_EQ(show.rig.app->vm().currentPage(), 4);
    }
}

TEST(AppDelegateSync, AnotherFileOfTheSameNameIsANewDeckForItsNotesAndItsStatistics)
{
    // Eight seconds on page 3 of one file; then another file of the same name and page count,
    // on page 1, whose notes and statistics are its own.
    const auto expectANewDeck = [](CoordinatorRig &rig, const std::function<void()> &openSecond) {
        rig.loop.runFor(8);
        // Asks for 7 of the 8 seconds, which leaves room for the start on page 3 not falling on a
        // tick.
        ASSERT_GE(rig.app->rehearsal().dwellSeconds().value(3), 7);
        openSecond();
        EXPECT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes().value(1) == QStringLiteral("新稿 1"); }, 5));
        rig.loop.runFor(2);
        const QString report = rig.exportReport();
        EXPECT_TRUE(report.contains(QStringLiteral("- **文稿名称**：路演.pptx\n"))) << report.toStdString();
        // Page 3 belongs to the first file, so in the new report it must have neither time nor
        // visits.
        EXPECT_TRUE(report.contains(QStringLiteral("| 第 3 页 | 00:00 | 0 |"))) << report.toStdString();
        EXPECT_EQ(CoordinatorRig::reportVisits(report).value(1), 1) << report.toStdString();
        // The whole time lies on page 1; a remainder of the first file would make the total
        // larger.
        EXPECT_EQ(rig.app->rehearsal().totalSeconds(), rig.app->rehearsal().dwellSeconds().value(1));
    };
    {
        SCOPED_TRACE("WPS through its add-on");
        WpsAddonShow show(3, QStringLiteral("v1/路演.pptx"));
        // Same file name and page count in another folder, so the full path is what tells the two
        // files apart.
        const QString second = writeDeck(show.rig, QStringLiteral("v2/路演.pptx"), 3, QStringLiteral("新稿 "));
        show.addon.position = 3;
        expectANewDeck(show.rig, [&] {
            show.addon.file = second;
            show.addon.position = 1;
        });
    }
    {
        SCOPED_TRACE("PowerPoint");
        CoordinatorRig rig;
        const QString first = writeDeck(rig, QStringLiteral("v1/路演.pptx"), 3, QStringLiteral("讲稿 "));
        const QString second = writeDeck(rig, QStringLiteral("v2/路演.pptx"), 3, QStringLiteral("新稿 "));
        // The notes in PowerPoint itself are empty, so the ones that reach the glasses must have
        // come from the file at fullName.
        rig.openPowerPoint(QStringLiteral("路演.pptx"), {QString(), QString(), QString()}, true);
        rig.scripts.powerPoint.fullName = first;
        rig.scripts.powerPoint.showPosition = 3;
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes().value(3) == QStringLiteral("讲稿 3"); }, 5));
        expectANewDeck(rig, [&] {
            // The title stays the same; the path changes, together with the page shown.
            rig.scripts.powerPoint.fullName = second;
            rig.scripts.powerPoint.showPosition = 1;
        });
    }
}

TEST(AppDelegateSync, APageBeyondTheDecksCountNeverReachesTheGlasses)
{
    const struct
    {
        // Each row has a label for the trace, an action that delivers the odd page, and the state
        // that both the glasses and the view model must end with.
        const char *name;
        std::function<void(CoordinatorRig &)> read;
        PageState expected;
    } rows[] = {
        {"the add-on on an empty presentation",
         [](CoordinatorRig &rig) { EXPECT_TRUE(rig.reportWpsPage(1, 0, QStringLiteral("edit"), 0, QString())); },
         PageState(0, 0, 0, 0, 0, 0, false, false)},
        {"the add-on past the last page",
         [](CoordinatorRig &rig) { EXPECT_TRUE(rig.reportWpsPage(4, 3, QStringLiteral("slideshow"), 0, QString())); },
         PageState(3, 3, 0, 0, 0, 0, false, false)},
        {"Keynote past the last slide",
         [](CoordinatorRig &rig) {
             rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
             rig.scripts.keynote.slide = 5;
             // Keynote is read on a tick, so this row has to wait for one, while the add-on rows
             // deliver their page by reporting it.
             rig.loop.runFor(0.5);
         },
         PageState(3, 3, 0, 0, 0, 0, false, false)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CoordinatorRig rig;
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        // Frames sent while connecting are left out; those that follow the row's action are
        // checked.
        const qsizetype before = rig.glasses->pageStateFrames().size();
        row.read(rig);
        rig.loop.runFor(0.1);
        // Looks at each frame and not just at the last state, because a bad page followed by a
        // corrected one would otherwise go unnoticed.
        for (const QByteArray &frame : rig.glasses->pageStateFrames().mid(before))
            EXPECT_TRUE(PageState::parse(QString::fromUtf8(frame))) << "refused by the glasses: " << frame.toStdString();
        // The page is held to the count: 4 of 3 and 5 of 3 become 3, and 1 of 0 becomes 0.
        EXPECT_EQ(rig.glasses->pageState(), row.expected);
        EXPECT_EQ(rig.app->vm().currentPage(), row.expected.page);
        EXPECT_EQ(rig.app->vm().totalPages(), row.expected.total);
    }
}
