#include "PresentationControllerFixture.h"

#include "Log.h"
#include "support/Fakes/FakeTextRecognizer.h"
#include "support/Fixtures/WindowImages.h"
#include "support/Fixtures/PptxBuilder.h"
#include "support/Time/RealTimeBounds.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

using Keys = QList<quint16>;

// Pages count from 1 and carry their own number in the text: the third of slides(3) holds "第 3 页",
// which lets a test tell which page was read.
QList<PptxBuilder::Slide> slides(int count)
{
    QList<PptxBuilder::Slide> list;
    for (int page = 1; page <= count; ++page)
        list.append({page, {QStringLiteral("第 %1 页").arg(page)}});
    return list;
}

// Qt sets a file time only through an open file. ReadWrite keeps the content, whereas WriteOnly by
// itself would empty the deck.
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Children are converted one by one, because a QList of fake element pointers does not convert to
// a QList of another element type as a whole.
AccessibilityValue elements(const QList<std::shared_ptr<FakeElement>> &children)
{
    QList<AccessibilityElement> list;
    for (const auto &child : children)
        list.append(child);
    return list;
}

// WPS as the test process: the files a test opens are the files lsof lists for WPS.
class WpsDriverTest : public PresentationControllerTest
{
protected:
    WpsDriverTest()
    {
        launchWps();
        Log::setObserver([this](const Log::Record &record) {
            if (record.category == QLatin1String("WpsDiag"))
                diagnostics.append(record.message);
        });
    }
    // The observer captures `this`, so it is removed before `diagnostics` is destroyed; a later
    // record would otherwise write into a dead list.
    ~WpsDriverTest() override { Log::setObserver({}); }

    // A deck of `pages` slides that stays open until the test ends or closes it.
    QString openDeck(const QString &name, int pages)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(PptxBuilder::deck(slides(pages)).write(path));
        return keepOpen(path);
    }
    // A missing file is created empty first, which suits tests that care about the name alone. An
    // existing one keeps its content, since it is opened read-only.
    QString keepOpen(const QString &path)
    {
        auto file = std::make_unique<QFile>(path);
        if (!file->exists()) {
            file->open(QIODevice::WriteOnly);
            file->close();
        }
        EXPECT_TRUE(file->open(QIODevice::ReadOnly)) << path.toStdString();
        // Owning the QFile is what keeps the descriptor open; clearing the list closes all of them
        // at once.
        opened.push_back(std::move(file));
        return path;
    }
    void closeFiles() { opened.clear(); }

    // A backup is written but not held open, so it has to be found in the backup folder under the
    // test's home and not through lsof. Its date is set last, since writing would change it.
    QString backup(const QString &name, int pages, const QDateTime &modified)
    {
        const QDir folder(QDir(homeFolder.path()).filePath(QString::fromLatin1(PresentationController::wpsBackupFolder)));
        folder.mkpath(QStringLiteral("."));
        const QString path = folder.filePath(name);
        EXPECT_TRUE(PptxBuilder::deck(slides(pages)).write(path));
        EXPECT_TRUE(setModified(path, modified));
        return path;
    }

    // WPS's window over the whole screen, as in a slide show.
    void showFullScreen() { windowList.setWindows({{wpsPid, QRectF(0, 0, 1440, 900)}}); }

    std::shared_ptr<FakeElement> node(const QMap<QString, AccessibilityValue> &attributes)
    {
        auto element = std::make_shared<FakeElement>(wpsPid);
        element->attributes = attributes;
        return element;
    }
    // A View menu with entries (title, mark) in WPS's menu bar, under `menuTitle`.
    void setViewMenu(const QList<std::pair<QString, QString>> &entries, const QString &menuTitle = QStringLiteral("视图"))
    {
        // The tree is menu bar, then menu title, then menu, then entries. An empty "文件" menu comes
        // first, so the View menu has to be found by title and not by position.
        QList<std::shared_ptr<FakeElement>> items;
        for (const auto &[title, mark] : entries)
            items.append(node({{"AXTitle", title}, {"AXMenuItemMarkChar", mark}}));
        const auto menu = node({{"AXChildren", elements(items)}});
        const auto file = node({{"AXTitle", QStringLiteral("文件")}, {"AXChildren", elements({})}});
        const auto view = node({{"AXTitle", menuTitle}, {"AXChildren", elements({menu})}});
        accessibility.element(wpsPid)->attributes.insert("AXMenuBar", AccessibilityElement(node({{"AXChildren", elements({file, view})}})));
    }
    // A vertical scroll bar whose parent is `height` high.
    std::shared_ptr<FakeElement> scrollBar(double x, QSizeF size, qint64 value, qint64 maximum, double height = 1000)
    {
        // The parent's height serves as the viewport. With the default 1000, a value of 1250 and a
        // maximum of 4000 put a ten page deck on page 4.
        const auto parent = node({{"AXSize", QSizeF(300, height)}});
        return node({{"AXRole", QStringLiteral("AXScrollBar")}, {"AXPosition", QPointF(x, 100)}, {"AXSize", size},
                     {"AXValue", value}, {"AXMaxValue", maximum}, {"AXParent", AccessibilityElement(parent)}});
    }
    void setWindows(const QList<std::shared_ptr<FakeElement>> &windows)
    {
        accessibility.element(wpsPid)->attributes.insert("AXWindows", elements(windows));
    }
    // Passing no position leaves the attribute out altogether, which is different from a window at
    // the origin.
    std::shared_ptr<FakeElement> window(const QList<std::shared_ptr<FakeElement>> &children,
                                        std::optional<QPointF> position = QPointF(120, 80))
    {
        auto made = node({{"AXRole", QStringLiteral("AXWindow")}, {"AXChildren", elements(children)}});
        if (position)
            made->attributes.insert("AXPosition", *position);
        return made;
    }

    // Clicks and pointer moves are left out here and checked through the input fake instead.
    QStringList keyTrace() const { return trace.entries({"key", "sleep", "ascii", "ax"}); }

    // Declared before `opened`, so that the files are closed before the folder holding them is
    // removed.
    QTemporaryDir files;
    std::vector<std::unique_ptr<QFile>> opened;
    QStringList diagnostics;
};

// Initialised by position, so the arguments must follow the order of the snapshot's members. The
// one between `playing` and `blank` is false in each snapshot built here.
PresentationController::Snapshot wpsDeck(const QString &title, qint64 page, qint64 total, const QString &path, bool playing = false,
                 bool blank = false)
{
    return PresentationController::Snapshot{PresentationController::OfficeApp::wps, title, page, total, playing, false, blank, path};
}

} // namespace

TEST_F(WpsDriverTest, LsofNameLinesGiveTheOpenPresentationFiles)
{
    for (const char *name : {"deck.pptx", "~$deck.pptx", "talk.dps", ".~lock.pptx", "notes.txt", "OLD.PPT", "show.ppsx"})
        keepOpen(files.filePath(QString::fromUtf8(name)));
    const QString dir = files.path();
    const QString output = QStringLiteral("p123\nf12\nn%1/deck.pptx\nn%1/~$deck.pptx\nn%1/talk.dps\n"
                                          "f13\nn%1/.~lock.pptx\nn%1/notes.txt\nn%1/missing.pptx\nnrelative.pptx\n"
                                          "\r\nn%1/OLD.PPT\r\nn%1/show.ppsx\u2028n/\n")
                               .arg(dir);
    EXPECT_EQ(PresentationController::wpsPresentationCandidates(output),
              (QStringList{dir + "/deck.pptx", dir + "/talk.dps", dir + "/OLD.PPT", dir + "/show.ppsx"}));
}

TEST_F(WpsDriverTest, ReadsTheDeckWpsHasOpenPreferringPptx)
{
    const QString talk = openDeck(QStringLiteral("talk.dps"), 5);
    keepOpen(files.filePath(QStringLiteral("~$deck.pptx")));
    const QString deck = openDeck(QStringLiteral("deck.pptx"), 3);
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 1, 3, deck));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("queryWps: 文稿 deck.pptx")));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("queryWps: playing=false OCR=nil")));
    EXPECT_EQ(notes(OfficeApp::wps).value_or(QMap<qint64, QString>()).value(3), QStringLiteral("第 3 页"));

    // lsof runs at most every 5 seconds while the file it found still exists.
    closeFiles();
    keepOpen(talk);
    loop.runFor(4.9);
    EXPECT_EQ(snapshot()->filePath, deck);
    loop.runFor(0.1);
    EXPECT_EQ(snapshot(), wpsDeck("talk.dps", 1, 5, talk));

    // A file that is gone sends lsof at once; with nothing left open there is no snapshot.
    closeFiles();
    QFile::remove(talk);
    diagnostics.clear();
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_EQ(diagnostics, QStringList{QStringLiteral("queryWps: 未找到打开中的演示文稿 (pid %1)").arg(wpsPid)});
}

TEST_F(WpsDriverTest, NotesOfAPptxFileThatDoesNotReadAreAFailedRead)
{
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const struct
    {
        const char *name;
        QString path;
        PresentationController::Notes expected;
    } rows[] = {
        // Cut short, as while WPS writes it: no slides came out of it.
        {"a .pptx that is no archive", write(QStringLiteral("saving.pptx"), "PK\x03\x04 cut"), std::nullopt},
        // A format the reader does not take has no notes it could give.
        {"a .ppt file", write(QStringLiteral("old.ppt"), "\xd0\xcf\x11\xe0"), QMap<qint64, QString>()},
    };
    for (const auto &row : rows) {
        closeFiles();
        keepOpen(row.path);
        loop.runFor(5); // past the open-file shortcut
        ASSERT_TRUE(snapshot()) << row.name;
        EXPECT_EQ(notes(OfficeApp::wps), row.expected) << row.name;
    }
}

TEST_F(WpsDriverTest, LsofIsAskedForTheProcessAndAFailureGivesNoSnapshot)
{
    const QString deck = openDeck(QStringLiteral("deck.pptx"), 3);
    const auto stand_in = [&](const QString &name, const QByteArray &body) {
        const QString path = files.filePath(name);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body);
        // Closing writes out the buffered text before the path is handed over to be run.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    // Two lines in lsof's field format, a process and a name. The path stands in single quotes for
    // the shell, so it must not contain one.
    const QByteArray listing = "printf 'p1\\nn%s\\n' '" + deck.toUtf8() + "'\n";
    // "$*" joins the arguments with spaces. Any other command line ends the script before it lists
    // a file, and the case then fails.
    const QByteArray arguments = QStringLiteral("[ \"$*\" = \"-Fn -p %1\" ] || exit 1\n").arg(wpsPid).toUtf8();
    // Every script lists the deck before it misbehaves, so a valid path already printed does not
    // rescue output that is not UTF-8 or a program that hangs. In the slow case exec puts sleep in
    // the shell's place, so stopping the process stops the sleep and leaves no child behind.
    const struct
    {
        const char *name;
        QString program;
        bool found;
    } cases[] = {
        {"its arguments", stand_in(QStringLiteral("checking"), arguments + listing), true},
        {"an exit status is not looked at", stand_in(QStringLiteral("status"), listing + "exit 1\n"), true},
        {"missing program", files.filePath(QStringLiteral("no-lsof")), false},
        {"not UTF-8", stand_in(QStringLiteral("bad-utf8"), listing + "printf '\\377\\n'\n"), false},
        {"too slow",
         stand_in(QStringLiteral("slow"),
                  listing + "exec sleep " + QByteArray::number(RealTimeBounds::hangingProgramSeconds) + "\n"),
         false},
    };
    for (const auto &c : cases) {
        programs.lsof = c.program;
        // A new controller takes up the changed path and starts without the file found by the
        // previous case, which would otherwise be reused for 5 seconds.
        makeController();
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(snapshot().has_value(), c.found) << c.name;
        // Not when a slow lsof would have ended by itself.
        EXPECT_LT(waited.elapsed(), RealTimeBounds::hangMilliseconds) << c.name;
    }
}

TEST_F(WpsDriverTest, ANewerAutomaticBackupIsReadUnderTheFilesOwnName)
{
    const QString deck = openDeck(QStringLiteral("deck.pptx"), 3);
    const QDateTime saved = QDateTime::currentDateTime().addSecs(-3600);
    ASSERT_TRUE(setModified(deck, saved));
    // The three decoys have 4, 5 and 6 pages, so a wrong choice would show in the total. One is
    // older than the deck, one belongs to another deck and one has a different extension. The last
    // two are dated later than any backup added below, so they must be ruled out before the newest
    // is picked.
    backup(QStringLiteral("deck.pptx.0123456789abcdef0.1.pptx"), 4, saved.addSecs(-60));
    backup(QStringLiteral("other.pptx.0123456789abcdef0.2.pptx"), 5, saved.addSecs(120));
    backup(QStringLiteral("deck.pptx.0123456789abcdef0.2.ppt"), 6, saved.addSecs(120));
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 1, 3, deck)) << "older backups and other decks' are left alone";

    backup(QStringLiteral("deck.pptx.0123456789abcdef0.3.pptx"), 7, saved.addSecs(60));
    // Dated 90 seconds after the save against 60 for the one before, so it wins although its
    // hexadecimal part differs.
    const QString newest = backup(QStringLiteral("deck.pptx.fedcba98765432100.4.pptx"), 8, saved.addSecs(90));
    // Lets the 5 second limit on searching for files run out. The title stays deck.pptx, while the
    // path and the total of 8 come from the backup.
    loop.runFor(5.0);
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 1, 8, newest));
}

TEST_F(WpsDriverTest, BackupNamesAreShownAsTheBackedUpFile)
{
    // A backup name is the file name, at least 16 hexadecimal digits in either case, a number and
    // the extension. Both extensions must be lower case. A name that does not fit is returned
    // unchanged.
    const std::vector<std::pair<QString, QString>> cases{
        {"deck.pptx.0123456789abcdef0.3.pptx", "deck.pptx"},
        {"季度汇报.pptx.0123456789ABCDEF.12.pptx", "季度汇报.pptx"},
        {"deck.pptx.0123456789abcde.3.pptx", "deck.pptx.0123456789abcde.3.pptx"}, // 15 digits
        {"deck.PPTX.0123456789abcdef.3.pptx", "deck.PPTX.0123456789abcdef.3.pptx"},
        {"deck.pptx.0123456789abcdef.3.PPTX", "deck.pptx.0123456789abcdef.3.PPTX"},
        {"deck.pptx", "deck.pptx"},
        {"talk.dps", "talk.dps"},
    };
    for (const auto &[name, title] : cases)
        EXPECT_EQ(PresentationController::wpsDisplayTitle(name), title) << name.toStdString();
}

TEST_F(WpsDriverTest, ANewFileOrDateParsesAgainAndResetsTheCounter)
{
    const QString deck = openDeck(QStringLiteral("deck.pptx"), 10);
    EXPECT_EQ(snapshot()->page, 1);
    execute(GlassesAction::next(), OfficeApp::wps);
    execute(GlassesAction::next(), OfficeApp::wps);
    execute(GlassesAction::blank(), OfficeApp::wps);
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 3, 10, deck, false, true));
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 3, 10, deck, false, true)) << "the same file and date keep it";

    ASSERT_TRUE(PptxBuilder::deck(slides(6)).write(deck));
    // Dated ahead of the clock, so it differs from the first date even where file times are
    // coarse. No time passes in the loop: the date is noticed although the path itself is still
    // being reused.
    ASSERT_TRUE(setModified(deck, QDateTime::currentDateTime().addSecs(30)));
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 1, 6, deck));
}

TEST_F(WpsDriverTest, AShowIsACheckedViewEntryOrAWindowCoveringAScreen)
{
    openDeck(QStringLiteral("deck.pptx"), 3);
    // The defaults describe a trusted process that is not in a show, so the short rows below
    // expect `playing` to be false.
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QString>> entries;
        QString menuTitle = QStringLiteral("视图");
        QList<OnScreenWindow> windows = {};
        bool trusted = true;
        bool playing = false;
    };
    const QString check = QStringLiteral("✓");
    // The sizes fit a limit of 98.5 percent of a screen. For 1440 by 900 that is 1418.4 by 886.5,
    // so 1419 by 887 covers it and a width of 1418 does not. For the second screen the height
    // needed is 756.48, which 756 misses. A covering window counts even without Accessibility; a
    // menu mark does not.
    const std::vector<Case> cases{
        {"slide show checked", {{"普通", ""}, {"幻灯片放映", check}}, "视图", {}, true, true},
        {"reading view checked", {{"阅读视图", check}}, "视图", {}, true, true},
        {"presenter view checked", {{"演讲者视图", check}}, "视图", {}, true, true},
        {"unchecked", {{"幻灯片放映", ""}}},
        {"another entry checked", {{"普通视图", check}}},
        {"another menu", {{"幻灯片放映", check}}, "放映"},
        {"untrusted: the menu is not read", {{"幻灯片放映", check}}, "视图", {}, false, false},
        {"a window just covering the screen", {}, "视图", {{wpsPid, QRectF(0, 0, 1419, 887)}}, false, true},
        {"a window a little smaller than either", {}, "视图", {{wpsPid, QRectF(0, 0, 1418, 756)}}, true, false},
        {"another process's window", {}, "视图", {{4242, QRectF(0, 0, 1440, 900)}}},
        {"a window without bounds", {}, "视图", {{wpsPid, std::nullopt}}},
        {"the second screen covered", {}, "视图", {{wpsPid, QRectF(1440, 0, 1024, 768)}}, true, true},
    };
    screens = {QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1024, 768)};
    for (const Case &c : cases) {
        // Menu, windows and trust are all set again for each case, so nothing is left over from
        // the one before.
        setViewMenu(c.entries, c.menuTitle);
        windowList.setWindows(c.windows);
        accessibility.trusted = c.trusted;
        EXPECT_EQ(snapshot()->isPlaying, c.playing) << c.name;
    }
}

TEST_F(WpsDriverTest, TheScrollBarPositionGivesThePage)
{
    // The rows agree with a page height of (maximum + viewport) / total: (4000 + 1000) / 10 = 500.
    // A value of 1250 is 2.5 pages, rounded to 3, so page 4; 1249 rounds down to 2 and gives page
    // 3. Results are held between 1 and the total, and a maximum of 0 gives no page.
    const struct
    {
        qint64 val, maxVal, viewport, total;
        std::optional<qint64> page;
    } cases[] = {
        {1250, 4000, 1000, 10, 4}, // 2.5 pages down rounds away from zero
        {0, 4000, 1000, 10, 1},      {4000, 4000, 1000, 10, 9},  {1249, 4000, 1000, 10, 3},
        {9000, 4000, 1000, 10, 10},  {-700, 4000, 1000, 10, 1},  {1250, 4000, -50, 10, 4},
        {3, 5, 0, 10, 1}, // under a point a page
        {0, 0, 1000, 10, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PresentationController::pageFromScrollBar(c.val, c.maxVal, c.viewport, c.total), c.page)
            << c.val << "/" << c.maxVal;
}

TEST_F(WpsDriverTest, ADeckWithSectionsCountsEachSlideOnce)
{
    // Its sections list the five slides a second time: the page count, the scroll bar's page
    // and the last page a show reaches follow the slides.
    const QString path = files.filePath(QStringLiteral("sections.pptx"));
    ASSERT_TRUE(PptxBuilder::deck(slides(5), {3, 2}).write(path));
    keepOpen(path);
    setWindows({window({node({{"AXRole", QStringLiteral("AXGroup")},
                              {"AXChildren", elements({scrollBar(1300, QSizeF(15, 600), 4000, 4000)})}})})});
    EXPECT_EQ(snapshot(), wpsDeck("sections.pptx", 5, 5, path));
    const auto deckNotes = notes(OfficeApp::wps);
    ASSERT_TRUE(deckNotes.has_value());
    EXPECT_EQ(deckNotes->size(), 5);

    showFullScreen();
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::wps));
    EXPECT_EQ(snapshot(), wpsDeck("sections.pptx", 5, 5, path, true));
}

TEST_F(WpsDriverTest, FindsTheRightmostSlideListScrollBarAndRemembersIt)
{
    openDeck(QStringLiteral("deck.pptx"), 10);
    // The three bars stand for pages 1, 4 and 9. Page 4 therefore shows both that the rightmost
    // bar is taken and that, of two at the same place, the first one wins.
    const auto left = scrollBar(200, QSizeF(15, 600), 0, 4000);
    const auto right = scrollBar(1300, QSizeF(15, 600), 1250, 4000);
    const auto twin = scrollBar(1300, QSizeF(15, 600), 4000, 4000);
    // Not candidates: too short, too wide, no range, too deep, or not inside a group.
    const auto deepest = scrollBar(3000, QSizeF(15, 600), 4000, 4000);
    // Five groups are wrapped around the bar, one inside the other, which puts it beyond the depth
    // searched. Like the other decoys it lies further right than 1300, so a missing filter would
    // change the page.
    QList<std::shared_ptr<FakeElement>> chain{deepest};
    for (int level = 0; level < 5; ++level)
        chain = {node({{"AXRole", QStringLiteral("AXGroup")}, {"AXChildren", elements(chain)}})};
    const auto area = node({{"AXRole", QStringLiteral("AXScrollArea")},
                            {"AXChildren", elements({scrollBar(2500, QSizeF(15, 600), 4000, 4000)})}});
    const auto split = node({{"AXRole", QStringLiteral("AXSplitGroup")},
                             {"AXChildren", elements({left, right, twin, scrollBar(1900, QSizeF(15, 300), 4000, 4000),
                                                      scrollBar(2000, QSizeF(40, 600), 4000, 4000),
                                                      scrollBar(2100, QSizeF(15, 600), 4000, 0), area})}});
    setWindows({window({split, chain.first()})});
    EXPECT_EQ(snapshot()->page, 4);
    // The timeout limits how long a WPS that does not respond can hold up an accessibility call.
    EXPECT_EQ(right->messagingTimeout, 0.2);
    EXPECT_EQ(accessibility.element(wpsPid)->messagingTimeout, 0.2);

    // Read again directly, with the viewport it had when found.
    right->attributes.insert("AXValue", QStringLiteral("4000"));
    // With no windows left a search would find nothing, so page 9 must come from the remembered
    // bar. Its value is now the text "4000", which is read as a number: 4000 / 500 = 8, plus 1.
    setWindows({});
    EXPECT_EQ(snapshot()->page, 9);
    // A value that is not an integer reads as 0.
    right->attributes.insert("AXValue", 0.5);
    EXPECT_EQ(snapshot()->page, 1);

    // Once it stops answering it is forgotten and the tree searched again.
    right->attributes.insert("AXMaxValue", qint64(0));
    setWindows({window({node({{"AXRole", QStringLiteral("AXGroup")},
                                {"AXChildren", elements({scrollBar(50, QSizeF(20, 800), 2000, 4000)})}})})});
    EXPECT_EQ(snapshot()->page, 5);

    // Without Accessibility there is no scroll bar: the counter stands.
    accessibility.trusted = false;
    // The last scroll bar reading, page 5, has become the counter, so one step forward gives 6.
    execute(GlassesAction::next(), OfficeApp::wps);
    EXPECT_EQ(snapshot()->page, 6);
}

TEST_F(WpsDriverTest, ThePageCounterReadingWinsWhileEditingNotInAShow)
{
    auto background = loop.makeScheduler(QString::fromLatin1(WpsPageVision::queueLabel));
    FakeTextRecognizer recognizer;
    // Read the same at both levels, of the count of the file WPS has open.
    recognizer.fastLines = {QStringLiteral("幻灯片 5 / 12")};
    recognizer.accurateLines = recognizer.fastLines;
    windowCapture.setWindows(QList<ShareableWindow>{{1, wpsPid, 0, QRectF(0, 0, 1500, 900)}});
    windowCapture.setImage(1, WindowImages::wpsWindowWithStatus(QSize(2200, 1400), QStringLiteral("幻灯片 5 / 12")));
    makeController(WpsPageVision::create({*background, windowCapture, recognizer}));
    const QString deck = openDeck(QStringLiteral("deck.pptx"), 12);
    setWindows({window({scrollBar(1300, QSizeF(15, 600), 1250, 4000)})});

    // The first reading is still being made: the scroll bar answers meanwhile.
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 4, 12, deck));
    diagnostics.clear();
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 5, 12, deck));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("queryWps: playing=false OCR=5/12")));

    // During a show the page is the counter, moved by the keys sent.
    showFullScreen();
    execute(GlassesAction::next(), OfficeApp::wps);
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 6, 12, deck, true));
}

TEST_F(WpsDriverTest, NextAndPreviousMoveTheCounterAndPressArrows)
{
    openDeck(QStringLiteral("deck.pptx"), 3);
    // Puts the counter at page 1 of 3 before any key is sent.
    snapshot();
    // The counter stops at both ends but the key is still pressed: going back from page 1 stays at
    // 1, and going on from 3 stays at 3. Editing uses up and down, a show uses left and right.
    const struct
    {
        bool playing;
        GlassesAction action;
        quint16 key;
        qint64 page;
    } steps[] = {
        {false, GlassesAction::prev(), 126, 1}, {false, GlassesAction::next(), 125, 2},
        {true, GlassesAction::next(), 124, 3},  {true, GlassesAction::next(), 124, 3},
        {true, GlassesAction::prev(), 123, 2},
    };
    for (const auto &step : steps) {
        windowList.setWindows(step.playing ? QList<OnScreenWindow>{{wpsPid, QRectF(0, 0, 1440, 900)}}
                                           : QList<OnScreenWindow>{});
        scripts.wpsKeys.clear();
        EXPECT_TRUE(execute(step.action, OfficeApp::wps));
        EXPECT_EQ(scripts.wpsKeys, Keys{step.key});
        EXPECT_EQ(snapshot()->page, step.page);
    }
}

TEST_F(WpsDriverTest, AJumpPressesArrowsWhileEditingAndTypesThePageInAShow)
{
    openDeck(QStringLiteral("deck.pptx"), 20);
    snapshot();
    // Editing, no scroll bar, counter at 3.
    EXPECT_TRUE(jump(1, OfficeApp::wps, 3));
    EXPECT_EQ(scripts.wpsKeys, (Keys{126, 126}));
    EXPECT_EQ(trace.entries({"key", "sleep 0.025"}),
              (QStringList{"[queue] key 126", "[queue] sleep 0.025", "[queue] key 126", "[queue] sleep 0.025"}));
    scripts.wpsKeys.clear();
    // Already on the wanted page: the jump succeeds without pressing anything.
    EXPECT_TRUE(jump(3, OfficeApp::wps, 3));
    EXPECT_TRUE(scripts.wpsKeys.isEmpty());
    EXPECT_TRUE(jump(5, OfficeApp::wps, 3));
    EXPECT_EQ(scripts.wpsKeys, (Keys{125, 125}));

    showFullScreen();
    // Digits followed by Return. The page is first brought into 1 to 20, so 25 is typed as 2 and
    // 0, and 0 is typed as 1.
    const std::vector<std::pair<qint64, Keys>> typed{{12, {18, 19, 36}}, {25, {19, 29, 36}}, {0, {18, 36}}};
    for (const auto &[page, keys] : typed) {
        scripts.wpsKeys.clear();
        EXPECT_TRUE(execute(GlassesAction::gotoSlide(page), OfficeApp::wps));
        EXPECT_EQ(scripts.wpsKeys, keys) << page;
    }
    EXPECT_EQ(snapshot()->page, 1);
}

TEST_F(WpsDriverTest, BlankPressesBThenSpaceInAShowAndBWhileEditing)
{
    const QString deck = openDeck(QStringLiteral("deck.pptx"), 3);
    snapshot();
    showFullScreen();
    // Drops what the first snapshot traced, so that the first five entries compared below belong
    // to the blank command.
    trace.clear();
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::wps));
    EXPECT_EQ(snapshot(), wpsDeck("deck.pptx", 1, 3, deck, true, true));
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::wps));
    EXPECT_EQ(snapshot()->isBlank, false);
    EXPECT_EQ(scripts.wpsKeys, (Keys{11, 49}));
    // Brought forward, then the input source switched on the main thread just before B.
    EXPECT_EQ(keyTrace().mid(0, 5), (QStringList{QStringLiteral("[queue] ax %1 AXFrontmost").arg(wpsPid),
                                                 "[queue] sleep 0.04", "[main] ascii input source",
                                                 "[queue] sleep 0.03", "[queue] key 11"}));

    windowList.setWindows({});
    scripts.wpsKeys.clear();
    // Outside a show the second press is B again and not the space bar, although the first one has
    // already blanked.
    execute(GlassesAction::blank(), OfficeApp::wps);
    execute(GlassesAction::blank(), OfficeApp::wps);
    EXPECT_EQ(scripts.wpsKeys, (Keys{11, 11}));
    EXPECT_FALSE(execute(GlassesAction{GlassesAction::SetScriptVisible{false}}, OfficeApp::wps));
}

TEST_F(WpsDriverTest, BringsWpsForwardAndClicksIntoTheSlideListWhileEditing)
{
    openDeck(QStringLiteral("deck.pptx"), 3);
    snapshot();
    const auto front = window({});
    // Second in the window list, so it must be neither raised nor used to place the click.
    const auto behind = window({}, QPointF(900, 500));
    setWindows({front, behind});
    trace.clear();
    execute(GlassesAction::next(), OfficeApp::wps);
    EXPECT_EQ(front->performed, QStringList{"AXRaise"});
    EXPECT_TRUE(behind->performed.isEmpty());
    // The click lands 3 right and 204 down from the window's corner: (120, 80) gives (123, 284).
    // Afterwards the pointer is put back where it was.
    EXPECT_EQ(input.clicks(), QList<QPointF>{QPointF(123, 284)});
    EXPECT_EQ(input.moves(), QList<QPointF>{pointer});
    EXPECT_EQ(keyTrace(), (QStringList{QStringLiteral("[queue] ax %1 AXFrontmost").arg(wpsPid), "[queue] sleep 0.04",
                                       "[queue] sleep 0.04", "[queue] key 125"}));

    // A window without a position: the click assumes one just under the menu bar.
    setWindows({window({}, std::nullopt)});
    // Counting back by the same offset, (3, 237) means an assumed corner of (0, 33).
    execute(GlassesAction::next(), OfficeApp::wps);
    EXPECT_EQ(input.clicks().last(), QPointF(3, 237));

    // In a show nothing is clicked.
    showFullScreen();
    execute(GlassesAction::next(), OfficeApp::wps);
    EXPECT_EQ(input.clicks().size(), 2);
}

TEST_F(WpsDriverTest, WithoutAccessibilityWpsIsActivatedAndKeyedByScript)
{
    openDeck(QStringLiteral("deck.pptx"), 3);
    snapshot();
    accessibility.trusted = false;
    scripts.wpsTargets = {wpsName}; // the bundle identifier does not reach it
    scripts.clearCalls();
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::wps));
    // The identifier is tried first and the name after it fails. The key then goes through System
    // Events, which brings the process to the front in the same script, so no input event is
    // posted and nothing is clicked.
    EXPECT_EQ(scripts.sources(),
              (QStringList{"tell application id \"com.kingsoft.wpsoffice.mac\" to activate",
                           "tell application \"wpsoffice\" to activate",
                           "tell application \"System Events\"\n    tell process \"wpsoffice\"\n"
                           "        set frontmost to true\n        key code 125\n    end tell\nend tell"}));
    EXPECT_EQ(scripts.wpsKeys, Keys{125});
    EXPECT_TRUE(input.keys().isEmpty());
    EXPECT_TRUE(input.clicks().isEmpty());
    EXPECT_EQ(trace.entries({"sleep"}), QStringList{"[queue] sleep 0.05"});
}

TEST_F(WpsDriverTest, NothingIsSentToAWpsThatIsNotRunning)
{
    workspace.quit(wpsPid);
    for (const GlassesAction &action : {GlassesAction::next(), GlassesAction::prev(), GlassesAction::blank(),
                                        GlassesAction::gotoSlide(4)})
        EXPECT_FALSE(execute(action, OfficeApp::wps));
    EXPECT_FALSE(jump(5, OfficeApp::wps, 3));
    EXPECT_TRUE(input.keys().isEmpty());
    EXPECT_TRUE(input.clicks().isEmpty());
    // Even an activation script would matter here, since telling an application to activate starts
    // it when it is not running.
    EXPECT_TRUE(scripts.calls().isEmpty());
    // Points the query at WPS, so that the missing process is reported by the WPS reading itself.
    controller->setLastActive(OfficeApp::wps);
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("queryWps: 未找到运行中的 WPS")));
}

TEST_F(WpsDriverTest, FreshAndChosenReadsMakeThePageCounterReadAfresh)
{
    auto background = loop.makeScheduler(QString::fromLatin1(WpsPageVision::queueLabel));
    // Given no lines to return, because this test counts the window captures and not what is read
    // from them.
    FakeTextRecognizer recognizer;
    windowCapture.setWindows(QList<ShareableWindow>{{1, wpsPid, 0, QRectF(0, 0, 1500, 900)}});
    makeController(WpsPageVision::create({*background, windowCapture, recognizer}));

    // No deck open: the queries end before the page counter is asked.
    bringToFront(wpsPid);
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_TRUE(windowCapture.captures().isEmpty());

    // The chosen WPS is asked twice, the second time after a forced reading.
    controller->setPreferredApp(OfficeApp::wps);
    // The answer is still empty, but the forced reading between the two tries leaves one capture
    // behind.
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_EQ(windowCapture.captures().size(), 1);

    // A fresh snapshot forces one too, and waits for it.
    controller->setPreferredApp(std::nullopt);
    trace.clear();
    controller->freshSnapshot([](auto) {});
    loop.runUntilIdle();
    // The count includes the capture made above, so the fresh snapshot added exactly one. Its
    // result is ignored; the 0.45 pause in the trace shows that it waited for the reading.
    EXPECT_EQ(windowCapture.captures().size(), 2);
    EXPECT_EQ(trace.entries({"sleep"}), QStringList{"[queue] sleep 0.45"});
}
