#include "PresentationControllerFixture.h"

namespace {

using FakeOfficeScripts::keynoteNotes;
using FakeOfficeScripts::keynoteState;

class KeynoteDriverTest : public PresentationControllerTest
{
protected:
    // With no application chosen, being in front is what makes Keynote the one a snapshot reads
    // first.
    KeynoteDriverTest()
    {
        launchKeynote();
        bringToFront(keynotePid);
    }
};

TEST_F(KeynoteDriverTest, ScriptsAreWrappedAndTriedTargetByTarget)
{
    scripts.keynote.slide = 3;
    const auto read = snapshot();
    ASSERT_TRUE(read);
    // sources() holds the whole script as sent, while bodies() holds just the part inside the tell
    // block.
    EXPECT_EQ(scripts.sources().last(),
              "with timeout of 2 seconds\ntell application id \"com.apple.iWork.Keynote\"\n" + keynoteState
                  + "\nend tell\nend timeout");

    // Every error moves on to the next target: the running id, the bundle, the candidates.
    scripts.clearCalls();
    // A refusal is an error and not an answer, so it sends the controller on through its whole
    // target list.
    scripts.intercept = [](const FakeScriptHost::Call &) { return std::optional(FakeScriptHost::refusal()); };
    EXPECT_FALSE(execute(GlassesAction::next(), OfficeApp::keynote));
    QStringList targets;
    for (const auto &call : scripts.calls())
        targets.append(call.target);
    // keynoteId is the running application's id and also one of the fixed candidates, yet it is
    // listed once: a target already tried is not repeated.
    EXPECT_EQ(targets, (QStringList{keynoteId, keynoteName, keynoteOldId}));

    // An answer ends the round, even false.
    scripts.clearCalls();
    scripts.intercept = [](const FakeScriptHost::Call &) {
        return std::optional(ScriptOutcome::success(ScriptValue::fromBool(false)));
    };
    EXPECT_FALSE(execute(GlassesAction::next(), OfficeApp::keynote));
    EXPECT_EQ(scripts.calls().size(), 1);

    // A timeout after Keynote already acted: the next target runs the body again.
    scripts.keynote.slide = 5;
    // The first target really runs the body, moving slide 5 to 6, but reports a timeout. The
    // second target runs the same body again and moves 6 to 7.
    scripts.intercept = [this](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (call.target != keynoteId)
            return std::nullopt;
        scripts.answer(call);
        return FakeScriptHost::timeout();
    };
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::keynote));
    EXPECT_EQ(scripts.keynote.slide, 7);

    // The front Keynote is read first, then again in list order when it shows nothing.
    scripts.clearCalls();
    answerBody(keynoteState, ScriptOutcome::success(ScriptValue::fromText(QString())));
    // Empty text is still a successful answer, so each reading stops at its first target. That is
    // why keynoteId appears twice and keynoteName not at all.
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_EQ(targetsOf(keynoteState), (QStringList{keynoteId, keynoteId}));
}

TEST_F(KeynoteDriverTest, OutsideNamesGoIntoScriptsAsEscapedLiterals)
{
    // The relaunched Keynote has quotes, a newline and a backslash in its id and name. A bare
    // quote would end the AppleScript literal and turn the rest into commands.
    workspace.quit(keynotePid);
    workspace.launch({keynotePid, QStringLiteral("com.x\" to quit\ntell application \"Finder"),
                      QStringLiteral("Keynote \"Pro\" \\ 1"), QStringLiteral("/Applications/主题演讲.app"),
                      ActivationPolicy::regular});
    // Refusing everything makes the reading walk its full target list; the first three entries are
    // one such walk. In the escaped id the quotes gain a backslash and the newline stays as it is.
    scripts.intercept = [](const FakeScriptHost::Call &) { return std::optional(FakeScriptHost::refusal()); };
    snapshot();
    // The bundle's name is not plain ASCII, so it is no target.
    EXPECT_EQ(targetsOf(keynoteState).mid(0, 3),
              (QStringList{"application id \"com.x\\\" to quit\ntell application \\\"Finder\"", keynoteOldId,
                           keynoteId}));

    // The key that blanks goes through System Events without Accessibility, named by the
    // application's own name.
    accessibility.trusted = false;
    scripts.intercept = nullptr;
    // Makes the model answer under the escaped id, taken from the recorded calls. It has to come
    // before clearCalls(), which empties that record.
    scripts.keynoteTargets = {targetsOf(keynoteState).first()};
    scripts.keynote.playing = true;
    scripts.clearCalls();
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::keynote));
    EXPECT_EQ(scripts.sources().last(), "tell application \"System Events\"\n"
                                        "    tell process \"Keynote \\\"Pro\\\" \\\\ 1\"\n"
                                        "        set frontmost to true\n"
                                        "        key code 11\n"
                                        "    end tell\n"
                                        "end tell");
}

TEST_F(KeynoteDriverTest, RepliesAreReadStrictly)
{
    const auto keynote = [](qint64 page, qint64 total, bool playing) {
        return Snapshot{OfficeApp::keynote, QStringLiteral("Talk"), page, total, playing, false, false, QString()};
    };
    const auto text = [](const char *reply) { return ScriptOutcome::success(ScriptValue::fromText(QString::fromUtf8(reply))); };
    // A reply is title|page|total|playing with exactly four fields, so a bar inside the title
    // makes five and spoils the whole reply. Numbers may carry a plus sign but no space or letter:
    // "+3" is 3, " 3" is no reading. The last field must be exactly "true"; "TRUE" still gives a
    // snapshot, but one that is not playing.
    const struct
    {
        ScriptOutcome reply;
        std::optional<Snapshot> expected;
    } cases[] = {
        {text("Talk|3|12|true"), keynote(3, 12, true)},
        {text("Talk|3|12|false"), keynote(3, 12, false)},
        {text("Talk|3|12|TRUE"), keynote(3, 12, false)},
        {text("Talk|+3|12|true"), keynote(3, 12, true)},
        {text("Talk|3|12"), std::nullopt},
        {text("Ta|lk|3|12|true"), std::nullopt},
        {text("Talk||12|true"), std::nullopt},
        {text("Talk| 3|12|true"), std::nullopt},
        {text("Talk|3|1x|true"), std::nullopt},
        {text(""), std::nullopt},
        {ScriptOutcome::success(ScriptValue::fromList({})), std::nullopt},
        {ScriptOutcome::success(ScriptValue()), std::nullopt},
        {FakeScriptHost::timeout(), std::nullopt},
    };
    for (const auto &c : cases) {
        answerBody(keynoteState, c.reply);
        EXPECT_EQ(snapshot(), c.expected) << c.reply.answer.value_or(ScriptValue()).toText().value_or("-").toStdString();
    }
    // A deck title is taken as it stands.
    scripts.intercept = nullptr;
    scripts.keynote.title = QStringLiteral("  年度 汇报 ");
    EXPECT_EQ(snapshot()->title, "  年度 汇报 ");
}

TEST_F(KeynoteDriverTest, NextPreviousAndGotoMoveTheFrontDocument)
{
    // The model's last slide is 12. The first next goes from 11 to 12 and the second stays there,
    // yet both return true, because the script ran without an error.
    scripts.keynote.slide = 11;
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::keynote));
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::keynote));
    EXPECT_EQ(scripts.keynote.slide, 12) << "held at the last slide";
    EXPECT_TRUE(execute(GlassesAction::prev(), OfficeApp::keynote));
    EXPECT_EQ(scripts.keynote.slide, 11);
    EXPECT_TRUE(jump(4, OfficeApp::keynote));
    EXPECT_EQ(scripts.keynote.slide, 4);
    EXPECT_EQ(scripts.bodies().last(), "    if not (exists front document) then return false\n"
                                       "    set current slide of front document to slide 4 of front document\n"
                                       "    return true");
    // No range test: a slide that does not exist makes the script fail.
    EXPECT_FALSE(execute(GlassesAction::gotoSlide(13), OfficeApp::keynote));
    EXPECT_EQ(scripts.keynote.slide, 4);

    // Without a document the script itself answers false, while the refusal further down is an
    // error on every target. The caller sees false either way.
    scripts.keynote.hasDocument = false;
    EXPECT_FALSE(execute(GlassesAction::next(), OfficeApp::keynote));
    scripts.keynote.hasDocument = true;
    scripts.intercept = [](const FakeScriptHost::Call &) { return std::optional(FakeScriptHost::refusal()); };
    EXPECT_FALSE(execute(GlassesAction::prev(), OfficeApp::keynote));

    // Anything but a slide command: false, and nothing is sent.
    scripts.clearCalls();
    for (const GlassesAction &other : {GlassesAction::parse(QStringLiteral("script:1")),
                                       GlassesAction::parse(QStringLiteral("media:mute")),
                                       GlassesAction::parse(QStringLiteral("ack:script:3"))})
        EXPECT_FALSE(execute(other, OfficeApp::keynote));
    EXPECT_TRUE(scripts.calls().isEmpty());
}

TEST_F(KeynoteDriverTest, BlankPressesBOnlyInAPlayingShow)
{
    // Keynote is not playing yet, so the check before the key press answers false and B is not
    // sent.
    EXPECT_FALSE(execute(GlassesAction::blank(), OfficeApp::keynote));
    EXPECT_TRUE(input.keys().isEmpty());
    EXPECT_FALSE(snapshot()->isBlank);

    scripts.keynote.playing = true;
    trace.clear();
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::keynote));
    // The show must be in front and the input source must be ASCII before the key goes out, since
    // a key lands in whatever is in front and passes through the current input source. Only the
    // switch of the input source runs on the main thread; the other steps stay on the queue.
    EXPECT_EQ(trace.entries(), (QStringList{"[queue] script " + keynoteId + ": return playing",
                                            "[queue] ax 101 AXFrontmost", "[queue] sleep 0.06",
                                            "[main] ascii input source", "[queue] sleep 0.03", "[queue] key 11"}));
    EXPECT_TRUE(scripts.keynote.blackScreen);
    // isBlank comes from the controller's own flag, which each successful blank turns over.
    EXPECT_TRUE(snapshot()->isBlank);
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::keynote));
    EXPECT_FALSE(snapshot()->isBlank);

    // Every other command forgets the black screen; it is never read back from Keynote.
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::keynote));
    EXPECT_TRUE(execute(GlassesAction::next(), OfficeApp::keynote));
    EXPECT_FALSE(snapshot()->isBlank);
    EXPECT_TRUE(scripts.keynote.blackScreen);

    // A playing answer that is not true presses nothing and keeps the state.
    EXPECT_TRUE(execute(GlassesAction::blank(), OfficeApp::keynote));
    for (const ScriptOutcome &answer : {FakeScriptHost::refusal(), ScriptOutcome::success(ScriptValue::fromBool(false))}) {
        answerBody(QStringLiteral("return playing"), answer);
        EXPECT_FALSE(execute(GlassesAction::blank(), OfficeApp::keynote));
    }
    scripts.intercept = nullptr;
    EXPECT_TRUE(snapshot()->isBlank);
    // Four blanks succeeded above, so there are four presses; the refused ones added none.
    EXPECT_EQ(input.keys(), (QList<quint16>{11, 11, 11, 11}));
}

TEST_F(KeynoteDriverTest, NotesComeAsOneListItemPerSlide)
{
    scripts.keynote.notes = {ScriptValue::fromText(QStringLiteral("开场\n第二行")), ScriptValue::fromOther("missing value"),
                             ScriptValue::fromText(QString())};
    EXPECT_EQ(notes(OfficeApp::keynote), (QMap<qint64, QString>{{1, "开场\n第二行"}, {2, ""}, {3, ""}}));
    EXPECT_EQ(scripts.bodies().last(), keynoteNotes);

    // An answer without notes is a deck without notes; no answer is a read that failed.
    const struct
    {
        ScriptOutcome answer;
        PresentationController::Notes expected;
    } answers[] = {
        {ScriptOutcome::success(ScriptValue::fromList({})), QMap<qint64, QString>()},
        {ScriptOutcome::success(ScriptValue::fromText(QStringLiteral("notes"))), QMap<qint64, QString>()},
        {FakeScriptHost::timeout(), std::nullopt},
        {FakeScriptHost::refusal(), std::nullopt},
    };
    for (const auto &row : answers) {
        answerBody(keynoteNotes, row.answer);
        EXPECT_EQ(notes(OfficeApp::keynote), row.expected) << row.answer.error.toStdString();
    }
    scripts.intercept = nullptr;
    scripts.keynote.hasDocument = false;
    EXPECT_EQ(notes(OfficeApp::keynote), (QMap<qint64, QString>()));

    workspace.quit(keynotePid);
    scripts.clearCalls();
    EXPECT_EQ(notes(OfficeApp::keynote), std::nullopt);
    EXPECT_TRUE(scripts.calls().isEmpty());
}

} // namespace
