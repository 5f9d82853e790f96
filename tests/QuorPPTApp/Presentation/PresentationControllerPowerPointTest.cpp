#include "PresentationControllerFixture.h"

#include "support/Fixtures/PptxBuilder.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using State = FakePowerPoint::ShowState;

using FakeOfficeScripts::powerPointFile;
using FakeOfficeScripts::powerPointNotes;
using FakeOfficeScripts::powerPointPosition;
using FakeOfficeScripts::powerPointSlideState;

class PowerPointDriverTest : public PresentationControllerTest
{
protected:
    PowerPointDriverTest()
    {
        launchPowerPoint();
        bringToFront(powerPointPid);
    }
    // Changes the model directly, so it leaves no call and no trace entry behind. The show window
    // and the state are separate: a show in State::done still has its window.
    void runShow(qint64 position, State state = State::running)
    {
        scripts.powerPoint.hasShowWindow = true;
        scripts.powerPoint.showPosition = position;
        scripts.powerPoint.state = state;
    }
    // The counterpart of officeBodies(): an empty target marks a script that is sent as it stands,
    // so its full source is returned.
    QStringList plainScripts() const
    {
        QStringList plain;
        for (const auto &call : scripts.calls())
            if (call.target.isEmpty())
                plain.append(call.source);
        return plain;
    }
};

TEST_F(PowerPointDriverTest, RepliesAreReadStrictly)
{
    const auto deck = [](qint64 page, qint64 total, bool playing, bool ended, bool blank) {
        return Snapshot{OfficeApp::powerPoint, QStringLiteral("Talk"), page, total, playing, ended, blank, QString()};
    };
    const struct
    {
        const char *reply;
        std::optional<Snapshot> expected;
    } cases[] = {
        {"Talk|4|20|true|false|false", deck(4, 20, true, false, false)},
        {"Talk|0|20|true|true|false", deck(0, 20, true, true, false)},
        {"Talk|4|20|true|false|true", deck(4, 20, true, false, true)},
        {"Talk|7|20|false|false|false", deck(7, 20, false, false, false)},
        {"Talk|4|20|True|false|false", deck(4, 20, false, false, false)},
        {"Talk|4|20|true|false", std::nullopt},
        {"Talk|4|20|true|false|false|", std::nullopt},
        {"Ta|lk|4|20|true|false|false", std::nullopt},
        {"Talk|four|20|true|false|false", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        answerBody(FakeOfficeScripts::powerPointState, ScriptOutcome::success(ScriptValue::fromText(QString::fromUtf8(c.reply))));
        EXPECT_EQ(snapshot(), c.expected) << c.reply;
    }

    // And what the model answers, editing and presenting.
    scripts.intercept = nullptr;
    scripts.powerPoint.title = QStringLiteral("Talk");
    scripts.powerPoint.selectedSlide = 5;
    EXPECT_EQ(snapshot(), deck(5, 20, false, false, false));
    runShow(20, State::done);
    EXPECT_EQ(snapshot(), deck(0, 20, true, true, false));
    // The presentation's file, as PowerPoint names it, tells two decks of one name apart.
    scripts.powerPoint.fullName = QStringLiteral("/Users/讲者/v2/Talk.pptx\n");
    EXPECT_EQ(snapshot().value_or(Snapshot()).filePath, "/Users/讲者/v2/Talk.pptx");
    EXPECT_EQ(officeBodies().mid(officeBodies().size() - 2),
              (QStringList{FakeOfficeScripts::powerPointState, powerPointFile}));
    scripts.powerPoint.hasPresentation = false;
    EXPECT_EQ(snapshot(), std::nullopt);
}

TEST_F(PowerPointDriverTest, NextAndPreviousWorkOnlyInAShow)
{
    EXPECT_FALSE(execute(GlassesAction::next(), OfficeApp::powerPoint));
    // The window count is tested inside the script, so a missing show gives the answer false
    // instead of an error that would move on to the next target.
    EXPECT_EQ(scripts.bodies().last(), "    if (count of slide show windows) is 0 then return false\n"
                                       "    go to next slide slideshow view of slide show window 1\n"
                                       "    return true");
    runShow(3);
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::powerPoint));
    EXPECT_EQ(scripts.powerPoint.showPosition, 4);
    EXPECT_TRUE(execute(GlassesAction::prev(), OfficeApp::powerPoint));
    EXPECT_EQ(scripts.bodies().last(), "    if (count of slide show windows) is 0 then return false\n"
                                       "    go to previous slide slideshow view of slide show window 1\n"
                                       "    return true");
    EXPECT_EQ(scripts.powerPoint.showPosition, 3);
    // A timeout on every target leaves no answer, which counts as failure.
    scripts.intercept = [](const FakeScriptHost::Call &) { return std::optional(FakeScriptHost::timeout()); };
    EXPECT_FALSE(execute(GlassesAction::next(), OfficeApp::powerPoint));
    scripts.intercept = nullptr;
    EXPECT_FALSE(execute(GlassesAction::parse(QStringLiteral("media:play")), OfficeApp::powerPoint));
}

TEST_F(PowerPointDriverTest, JumpTypesTheSlideNumberIntoARunningShow)
{
    // Codes 18 and 19 are the digits 1 and 2, and 36 is Return, which makes the show go to the
    // number typed. PowerPoint is activated first because System Events sends keys to the
    // application in front.
    const QString typeTwelve = QStringLiteral(
        "tell application \"Microsoft PowerPoint\" to activate\ndelay 0.3\ntell application \"System Events\"\n"
        "key code 18\ndelay 0.05\nkey code 19\ndelay 0.05\nkey code 36\nend tell\ndelay 0.45\n");
    runShow(3);
    EXPECT_TRUE(jump(12, OfficeApp::powerPoint));
    EXPECT_EQ(plainScripts(), QStringList{typeTwelve});
    EXPECT_EQ(scripts.powerPoint.showPosition, 12);
    // One reading comes before the typing and one after it; the second decides the result.
    EXPECT_EQ(officeBodies(), (QStringList{powerPointPosition, powerPointPosition}));

    // The model has 20 slides, so typing 25 does not bring the show to 25 and the reading
    // afterwards turns the result into false. The other three rows are settled without a key.
    const struct
    {
        bool show;
        qint64 position;
        qint64 target;
        bool result;
        bool types;
    } cases[] = {
        {true, 7, 7, true, false},   // already there
        {true, 3, 25, false, true},  // typed, but the show has no such slide
        {true, 3, 0, false, false},  // below 1
        {false, 3, 5, false, false}, // no show
    };
    for (const auto &c : cases) {
        scripts.clearCalls();
        scripts.powerPoint.hasShowWindow = c.show;
        scripts.powerPoint.showPosition = c.position;
        EXPECT_EQ(jump(c.target, OfficeApp::powerPoint), c.result) << c.target;
        EXPECT_EQ(plainScripts().size(), c.types ? 1 : 0) << c.target;
    }
    // All ten digits by their key codes.
    scripts.powerPoint.slideCount = 9999;
    runShow(1);
    scripts.clearCalls();
    EXPECT_TRUE(jump(1234, OfficeApp::powerPoint));
    EXPECT_TRUE(jump(5678, OfficeApp::powerPoint));
    EXPECT_TRUE(jump(9000, OfficeApp::powerPoint));
    QStringList codes;
    for (const QString &script : plainScripts())
        for (const QString &line : script.split(u'\n'))
            if (line.startsWith(QLatin1String("key code ")))
                codes.append(line.mid(9));
    // Each 36 ends a number: 18 19 20 21 is 1234, 23 22 26 28 is 5678 and 25 29 29 29 is 9000. The
    // codes do not rise with the digits (5 is 23, 6 is 22), so they need a table and cannot be
    // calculated.
    EXPECT_EQ(codes.join(u' '), "18 19 20 21 36 23 22 26 28 36 25 29 29 29 36");

    // An unreadable position is no show.
    answerBody(powerPointPosition, ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("soon"))));
    EXPECT_FALSE(jump(2, OfficeApp::powerPoint));
}

TEST_F(PowerPointDriverTest, BlackPressesBInARunningShowAndChecksTheChange)
{
    // One attempt: bring PowerPoint forward, switch the input source on the main thread, press B,
    // then wait 0.6 seconds before reading the state that tells whether the key had an effect.
    const QStringList attempt{"[queue] ax 202 AXFrontmost", "[queue] sleep 0.2", "[main] ascii input source",
                              "[queue] sleep 0.03", "[queue] key 11", "[queue] sleep 0.6",
                              "[queue] script " + powerPointId + ": if (count of slide show windows) is 0 then return \"\""};
    runShow(4);
    trace.clear();
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::powerPoint));
    // mid(1) leaves out the reading before the press, which finds out whether B may be pressed at
    // all.
    EXPECT_EQ(trace.entries().mid(1), attempt);
    EXPECT_EQ(scripts.powerPoint.state, State::blackScreen);
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::powerPoint));
    EXPECT_EQ(scripts.powerPoint.state, State::running);
    // Two blanks, each with one reading before and one after the press.
    EXPECT_EQ(targetsOf(powerPointSlideState).size(), 4);

    // B that changes nothing: two attempts, 0.2 seconds apart, then false.
    scripts.powerPoint.ignoresB = true;
    trace.clear();
    EXPECT_FALSE(execute(GlassesAction::blank(), OfficeApp::powerPoint));
    // Between the attempts there is only the pause; no additional reading comes before the second
    // press.
    EXPECT_EQ(trace.entries().mid(1), attempt + QStringList{"[queue] sleep 0.2"} + attempt);

    // Nothing is pressed for a show that is paused, ended or absent, or unreadable.
    const qsizetype keysBefore = input.keys().size();
    // A white screen is refused like a paused or finished show: B goes out only from running or
    // blackScreen.
    for (State state : {State::paused, State::done, State::whiteScreen}) {
        runShow(4, state);
        EXPECT_FALSE(execute(GlassesAction::blank(), OfficeApp::powerPoint));
    }
    scripts.powerPoint.hasShowWindow = false;
    EXPECT_FALSE(execute(GlassesAction::blank(), OfficeApp::powerPoint));
    runShow(4);
    answerBody(powerPointSlideState, ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("running"))));
    EXPECT_FALSE(execute(GlassesAction::blank(), OfficeApp::powerPoint));
    EXPECT_EQ(input.keys().size(), keysBefore);
}

TEST_F(PowerPointDriverTest, NotesComeFromTheSavedFileAndAreCachedByPathAndDate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("演讲 deck.pptx"));
    ASSERT_TRUE(PptxBuilder::deck({{1, {"开场白"}}, {2, {}}, {3, {"第三页", "谢谢"}}}).write(path));
    // The path arrives with a newline at its end, and the notes can be read from the file only
    // once that is trimmed off.
    scripts.powerPoint.fullName = path + QStringLiteral("\n");
    // Slide 2 has no notes and still gets an entry, with empty text. The two paragraphs of slide 3
    // are joined by a newline.
    const QMap<qint64, QString> fromFile{{1, "开场白"}, {2, ""}, {3, "第三页\n谢谢"}};
    EXPECT_EQ(notes(OfficeApp::powerPoint), fromFile);
    EXPECT_EQ(officeBodies(), QStringList{powerPointFile}) << "no notes-page script";

    // Same path and date: the parsed deck is kept, whatever the file holds now.
    const QDateTime modified = QFileInfo(path).lastModified();
    ASSERT_TRUE(PptxBuilder::deck({{1, {"改过"}}}).write(path));
    {
        QFile file(path);
        // ReadWrite keeps the contents; opening with WriteOnly alone would truncate the deck
        // before its date is set.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(notes(OfficeApp::powerPoint), fromFile);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Five seconds later than the kept date, so the entry no longer matches and the new deck
        // is parsed.
        ASSERT_TRUE(file.setFileTime(modified.addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(notes(OfficeApp::powerPoint), (QMap<qint64, QString>{{1, "改过"}}));
}

TEST_F(PowerPointDriverTest, WithoutAReadableFileNotesComeSlideBySlideFromPowerPoint)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.pptx"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a zip archive");
    }
    scripts.powerPoint.notes = {ScriptValue::fromText(QStringLiteral("one")), ScriptValue::fromText(QString())};
    for (const QString &fullName : {QStringLiteral("Presentation1"), broken, QString()}) {
        scripts.powerPoint.fullName = fullName;
        scripts.clearCalls();
        EXPECT_EQ(notes(OfficeApp::powerPoint), (QMap<qint64, QString>{{1, "one"}, {2, ""}})) << fullName.toStdString();
        ASSERT_EQ(officeBodies().size(), 2);
        EXPECT_EQ(officeBodies().last(), powerPointNotes);
    }
    // A notes-page script that gets no answer is a read that failed, not a deck without notes.
    answerBody(powerPointNotes, FakeScriptHost::timeout());
    EXPECT_EQ(notes(OfficeApp::powerPoint), std::nullopt);
    scripts.intercept = nullptr;
    workspace.quit(powerPointPid);
    scripts.clearCalls();
    EXPECT_EQ(notes(OfficeApp::powerPoint), std::nullopt);
    EXPECT_TRUE(scripts.calls().isEmpty());
}

} // namespace
