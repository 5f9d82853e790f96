/*
 * Describes fake decks and scripted server answers as JSON scenarios, runs them through the bridge
 * script, and checks the requests it sent and the calls it made on the deck. The small builders
 * compose a scenario: a deck, its show windows, reads that fail, and answers to successive command
 * polls. A result holds the requests, the calls, what ribbon callbacks returned and the deck's
 * final state. Results come back in the order of the scenarios, so the table tests use one index
 * for both.
 */
#include "WpsBridgeSecurity.h"
#include "support/Fixtures/WpsAddinHarness.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <vector>

// The add-on script, run for real under Node.js against a loopback HTTP server, with a
// fake of WPS's object model and virtual timers (times below are virtual milliseconds).
namespace {

// Rendered into the script and expected back in the header of every request of the steady
// scenario.
const QString token = QStringLiteral("00112233445566778899aabbccddeeff");

QJsonObject answer(int status, const QString &body)
{
    return {{"status", status}, {"body", body}};
}

QJsonObject slot(int sequence, const QString &command)
{
    // The command goes into the JSON text as it is, so it must not hold a quote or a backslash.
    // slot(3, "goto:7") answers 200 with sequence 3 and command goto:7.
    return answer(200, QStringLiteral("{\"sequence\":%1,\"command\":\"%2\"}").arg(sequence).arg(command));
}

QJsonObject editingDeck(int slides, int current)
{
    // `slides` is the deck's count and `current` the slide selected in the editor. With no show
    // added, the script takes the deck as being edited. The path and name hold Chinese characters,
    // so their encoding is tested on the way too.
    return {{"slides", slides}, {"current", current}, {"file", QString::fromUtf8("/Users/讲者/年会.pptx")},
            {"name", QString::fromUtf8("年会.pptx")}};
}

QJsonObject showingDeck(int slides, int position, int state)
{
    // The editor's selection is slide 1, which no test uses as the show position here, so a report
    // of page 1 would betray that the editor was read instead of the show. State 1 is reported as
    // a slideshow, 3 as one with a blank screen and 5 as ended.
    QJsonObject deck = editingDeck(slides, 1);
    deck["show"] = QJsonObject{{"position", position}, {"state", state}};
    return deck;
}

QJsonObject throwing(QJsonObject deck, const QStringList &reads)
{
    // `reads` names the object model's members that throw when read. The deck is taken by value,
    // so the caller's own copy stays as it was.
    deck["throws"] = QJsonArray::fromStringList(reads);
    return deck;
}

// Several show windows at once: {position, state, active} each.
QJsonObject showingDecks(int slides, const QJsonArray &shows)
{
    QJsonObject deck = editingDeck(slides, 1);
    // Uses the list `shows`, where showingDeck() sets the single `show`. The order matters:
    // recorded calls number the windows from 1.
    deck["shows"] = shows;
    return deck;
}

QJsonObject window(int position, const QJsonValue &active)
{
    // `active` is any JSON value because the object model may give true, -1 or nothing at all; the
    // tests pass each of these.
    return {{"position", position}, {"state", 1}, {"active", active}};
}

// A read of the object model whose value throws when converted to a number or a text.
QJsonObject odd(QJsonObject deck, const char *read, const char *kind)
{
    // Unlike throwing(), the read itself succeeds here and the failure comes only when the script
    // converts the value.
    deck["odd"] = QJsonObject{{read, kind}};
    return deck;
}

class WpsAddinScriptTest : public ::testing::Test
{
protected:
    QJsonArray run(const QJsonArray &scenarios)
    {
        const auto results = runWpsAddinHarness(WpsBridgeSecurity(18421, token).renderBridgeJs(), scenarios);
        // A function that returns a value cannot use ASSERT_TRUE, so a failed run is noted here
        // and an empty array goes back to the caller.
        EXPECT_TRUE(results.has_value());
        EXPECT_EQ(results.value_or(QJsonArray()).size(), scenarios.size());
        return results.value_or(QJsonArray());
    }
    QJsonObject runOne(const QJsonObject &scenario)
    {
        // After a failed run the array is empty; at(0) then gives an undefined value and this an
        // empty object, so the test fails on its checks instead of crashing.
        return run(QJsonArray{scenario}).at(0).toObject();
    }
};

std::vector<int> times(const QJsonArray &requests)
{
    std::vector<int> result;
    for (const QJsonValue &request : requests)
        result.push_back(request["t"].toInt());
    return result;
}

QJsonObject body(const QJsonValue &request)
{
    // A text that is not a JSON object gives an empty object. Callers read numbers with a default
    // of -1 where 0 is a valid value, so a missing key does not pass for 0.
    return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
}

TEST_F(WpsAddinScriptTest, PollsAtItsCadenceWithTokenHeader)
{
    // Answers to the command polls in turn. The polls come at 0 and 150, then 500 ms after the 503
    // at 650 and after the 403 at 1150; the 200 there brings back the short wait. Polls past the
    // end of the list are answered with 200 as well.
    QJsonArray failingAnswers{slot(0, ""), answer(503, "Not ready"), answer(403, "{}"), slot(0, "")};
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once the server is closed nothing listens there, so
    // connections to it are refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    const QJsonArray results = run({
        QJsonObject{{"deck", editingDeck(10, 3)},
                    {"events", QJsonArray{QJsonObject{{"at", 1500},
                                                      {"set", QJsonObject{{"show", QJsonObject{{"position", 3}, {"state", 1}}}}}}}},
                    {"seconds", 2.5}},
        QJsonObject{{"deck", editingDeck(10, 3)}, {"commandAnswers", failingAnswers}, {"seconds", 1.5}},
        QJsonObject{{"deck", editingDeck(10, 3)}, {"bridge", unreachable}, {"seconds", 1.2}},
    });
    ASSERT_EQ(results.size(), 3);

    const QJsonObject steady = results[0].toObject();
    std::vector<int> every150;
    // The run lasts 2500 ms and the next poll would come at 2550, so 2400 is the last one.
    for (int t = 0; t <= 2400; t += 150)
        every150.push_back(t);
    EXPECT_EQ(times(addinRequests(steady, "GET", "/api/wps-command")), every150);
    // One second while editing, 200 ms once a report said "slideshow".
    const QJsonArray reports = addinRequests(steady, "POST", "/api/wps-page");
    // The show starts at 1500, but the wait that ends at 2000 was set while editing. Only the
    // report at 2000 sees the show, and the 200 ms steps follow it.
    EXPECT_EQ(times(reports), (std::vector<int>{0, 1000, 2000, 2200, 2400}));
    EXPECT_EQ(body(reports[1])["mode"].toString(), "edit");
    EXPECT_EQ(body(reports[2])["mode"].toString(), "slideshow");

    for (const QJsonValue &request : steady["requests"].toArray()) {
        const QJsonObject headers = request["headers"].toObject();
        EXPECT_TRUE(request["async"].toBool());
        EXPECT_EQ(headers["X-Quor-Bridge-Token"].toString(), token);
        const bool posts = request["method"].toString() == "POST";
        // Checked in both directions: each POST must carry the header and a GET must not.
        EXPECT_EQ(headers.contains("Content-Type"), posts);
        if (posts) {
            EXPECT_EQ(headers["Content-Type"].toString(), "application/json");
        }
        EXPECT_EQ(request["status"].toInt(), 200);
    }

    // 500 ms after any answer but 200, 150 ms after a 200.
    EXPECT_EQ(times(addinRequests(results[1].toObject(), "GET", "/api/wps-command")),
              (std::vector<int>{0, 150, 650, 1150, 1300, 1450}));
    // A bridge that does not answer at all: status 0, polled every 500 ms, reports go on.
    const QJsonObject offline = results[2].toObject();
    EXPECT_EQ(times(addinRequests(offline, "GET", "/api/wps-command")), (std::vector<int>{0, 500, 1000}));
    EXPECT_EQ(addinRequests(offline, "GET", "/api/wps-command").at(0)["status"].toInt(), 0);
    // A report that cannot be delivered does not change the wait for the next one: it stays at one
    // second.
    EXPECT_EQ(times(addinRequests(offline, "POST", "/api/wps-page")), (std::vector<int>{0, 1000}));
}

TEST_F(WpsAddinScriptTest, PageReportKeysInOrder)
{
    const QJsonObject result = runOne({{"deck", editingDeck(10, 3)}, {"seconds", 2}});
    const QJsonArray reports = addinRequests(result, "POST", "/api/wps-page");
    // The end of the run is included: reports come at 0, 1000 and 2000.
    ASSERT_EQ(reports.size(), 3);
    // Matches the raw text, because a QJsonObject sorts its keys and would lose the order under
    // test.
    const QRegularExpression shape(QString::fromUtf8(
        R"re(^\{"current":3,"total":10,"mode":"edit","blank":0,"file":"/Users/讲者/年会\.pptx",)re"
        R"re("bridgeVersion":"4\.0\.0\.1","client":"(wps-[0-9a-f]{1,8})","stateSequence":(\d+),"commandSequence":0,"sentAt":(\d+)\}$)re"));
    // The timers are virtual but the script's sentAt follows the real clock, so it is compared
    // with the present time and given a minute of leeway.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QString client;
    for (int i = 0; i < reports.size(); ++i) {
        const auto match = shape.match(reports[i]["body"].toString());
        ASSERT_TRUE(match.hasMatch()) << reports[i]["body"].toString().toStdString();
        EXPECT_EQ(match.captured(2).toInt(), i + 1);
        EXPECT_NEAR(static_cast<double>(match.captured(3).toLongLong()), static_cast<double>(now), 60000.0);
        // The client id differs from run to run. The first report's id is taken as the reference
        // for the later reports and for the command poll's address.
        if (i == 0)
            client = match.captured(1);
        EXPECT_EQ(match.captured(1), client);
    }
    EXPECT_EQ(addinRequests(result, "GET", "/api/wps-command").at(0)["url"].toString(),
              "/api/wps-command?since=0&client=" + client);
}

TEST_F(WpsAddinScriptTest, SnapshotOfEachState)
{
    // A current of 0 means that the page is not known. The total stays 10 as long as the count can
    // be read and falls to 0 if it cannot. An ended show at 11 of 10 is put back to 10, while a
    // running one at 25 of 10 is unknown. With no application or no presentation the mode is idle,
    // not unknown.
    const struct
    {
        const char *name;
        QJsonObject deck;
        int current, total;
        const char *mode;
        int blank;
        const char *file;
    } rows[] = {
        {"editing", editingDeck(10, 4), 4, 10, "edit", 0, "/Users/讲者/年会.pptx"},
        {"nothing selected", QJsonObject{{"slides", 5}, {"current", 4}, {"selection", false}}, 1, 5, "edit", 0, ""},
        {"name without full name", QJsonObject{{"slides", 2}, {"name", "a.pptx"}}, 1, 2, "edit", 0, "a.pptx"},
        {"showing", showingDeck(10, 6, 1), 6, 10, "slideshow", 0, "/Users/讲者/年会.pptx"},
        {"black screen", showingDeck(10, 6, 3), 6, 10, "slideshow", 1, "/Users/讲者/年会.pptx"},
        {"show ended", showingDeck(10, 10, 5), 10, 10, "ended", 0, "/Users/讲者/年会.pptx"},
        {"show ended one past the last", showingDeck(10, 11, 5), 10, 10, "ended", 0, "/Users/讲者/年会.pptx"},
        {"window.Application only", QJsonObject{{"slides", 3}, {"current", 2}, {"host", "application"}}, 2, 3, "edit", 0, ""},
        {"no application", QJsonObject{{"host", "none"}}, 0, 0, "idle", 0, ""},
        {"no presentation", QJsonObject{{"noPresentation", true}}, 0, 0, "idle", 0, ""},
        {"object model throws", QJsonObject{{"broken", true}}, 0, 0, "idle", 0, ""},
        // Each read stands alone: a full name that throws leaves the name, a show whose view
        // cannot be read is still a show.
        {"full name throws", throwing(editingDeck(10, 4), {"FullName"}), 4, 10, "edit", 0, "年会.pptx"},
        {"both names throw", throwing(editingDeck(10, 4), {"FullName", "Name"}), 4, 10, "edit", 0, ""},
        {"full name without a text", odd(editingDeck(10, 4), "FullName", "throwingString"), 4, 10, "edit", 0, "年会.pptx"},
        // A count that cannot be read is no empty deck: the page is not known either.
        {"count without a number", odd(editingDeck(10, 4), "Slides", "throwingString"), 0, 0, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"count a symbol", odd(editingDeck(10, 4), "Slides", "symbol"), 0, 0, "unknown", 0, "/Users/讲者/年会.pptx"},
        {"count unreadable in a show", throwing(showingDeck(10, 6, 1), {"Slides"}), 0, 0, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        // What cannot be read is reported unknown, never as page 1 or as editing.
        {"show without position", showingDeck(10, 0, 1), 0, 10, "unknown", 0, "/Users/讲者/年会.pptx"},
        {"show position missing", showingDecks(10, {QJsonObject{{"state", 1}}}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"show position unreadable", throwing(showingDeck(10, 6, 3), {"Position"}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"show state unreadable", throwing(showingDeck(10, 6, 3), {"State"}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"show view unreadable", throwing(showingDeck(10, 6, 3), {"View"}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"show window unreadable", throwing(showingDeck(10, 6, 1), {"Item"}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"show windows uncountable", throwing(showingDeck(10, 6, 1), {"Count"}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"show past the deck's end", showingDeck(10, 25, 1), 0, 10, "unknown", 0, "/Users/讲者/年会.pptx"},
        {"selection unreadable", throwing(editingDeck(10, 4), {"Selection"}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"selection past the deck's end", editingDeck(10, 12), 0, 10, "unknown", 0, "/Users/讲者/年会.pptx"},
        // Several shows: the active one, or unknown.
        {"the active show of two", showingDecks(10, {window(25, false), window(4, true)}), 4, 10, "slideshow", 0,
         "/Users/讲者/年会.pptx"},
        {"active as the object model's true", showingDecks(10, {window(7, -1), window(3, 0)}), 7, 10, "slideshow", 0,
         "/Users/讲者/年会.pptx"},
        {"no active show of two", showingDecks(10, {window(2, false), window(3, QJsonValue())}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
        {"two active shows", showingDecks(10, {window(2, true), window(3, true)}), 0, 10, "unknown", 0,
         "/Users/讲者/年会.pptx"},
    };
    QJsonArray scenarios;
    // A run of 0 seconds stops after the first report and the first command poll, so each row
    // yields one snapshot.
    for (const auto &row : rows)
        scenarios.append(QJsonObject{{"deck", row.deck}, {"seconds", 0}});
    const QJsonArray results = run(scenarios);
    for (int i = 0; i < results.size(); ++i) {
        const auto &row = rows[i];
        const QJsonArray reports = addinRequests(results[i].toObject(), "POST", "/api/wps-page");
        EXPECT_EQ(reports.size(), 1) << row.name;
        // Without exactly one report there is no body to compare, so the row is left after its one
        // failure and the next row still runs.
        if (reports.size() != 1)
            continue;
        const QJsonObject page = body(reports[0]);
        EXPECT_EQ(page["current"].toInt(-1), row.current) << row.name;
        EXPECT_EQ(page["total"].toInt(-1), row.total) << row.name;
        EXPECT_EQ(page["mode"].toString(), row.mode) << row.name;
        EXPECT_EQ(page["blank"].toInt(-1), row.blank) << row.name;
        EXPECT_EQ(page["file"].toString(), QString::fromUtf8(row.file)) << row.name;
        // Errors of the object model never stop the polls.
        EXPECT_EQ(addinRequests(results[i].toObject(), "GET", "/api/wps-command").size(), 1) << row.name;
    }
}

TEST_F(WpsAddinScriptTest, ExecutesOnlyNewerSequences)
{
    // One answer is used every 150 ms. Sequence 1 steps from slide 3 to 4, its repeat is ignored,
    // 3 goes to slide 7, and 2 comes too late. Text that is not JSON, an empty body, a sequence
    // given as text and a missing command are passed over. Sequence 5 then steps back from 7 to 6.
    const QJsonObject result = runOne({
        {"deck", editingDeck(10, 3)},
        {"commandAnswers", QJsonArray{slot(1, "next"), slot(1, "next"), slot(3, "goto:7"), slot(2, "prev"),
                                      answer(200, "not json"), answer(200, ""), slot(4, ""),
                                      answer(200, R"({"sequence":"9","command":"next"})"),
                                      answer(200, R"({"sequence":9})"), slot(5, "prev")}},
        {"seconds", 1.5},
    });
    const QJsonArray calls = result["calls"].toArray();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0]["arg"].toInt(), 4);
    EXPECT_EQ(calls[1]["arg"].toInt(), 7);
    EXPECT_EQ(calls[2]["arg"].toInt(), 6);
    // The calls fall on the polls whose answers were new: the first, the third and the tenth.
    // Unreadable bodies with status 200 do not slow the polls.
    EXPECT_EQ(times(calls), (std::vector<int>{0, 300, 1350}));

    // A newer sequence without a command is passed, not run; one with no command text is not.
    std::vector<QString> since;
    // Cuts the address at the first & and takes what follows the =, so "since=3&client=..." leaves
    // "3".
    for (const QJsonValue &poll : addinRequests(result, "GET", "/api/wps-command"))
        since.push_back(poll["url"].toString().section('&', 0, 0).section('=', 1));
    EXPECT_EQ(since, (std::vector<QString>{"0", "1", "1", "3", "3", "3", "3", "4", "4", "4", "5"}));
    // Each page report says how far the slot had been taken when it was read.
    std::vector<int> taken;
    for (const QJsonValue &report : addinRequests(result, "POST", "/api/wps-page"))
        taken.push_back(body(report)["commandSequence"].toInt(-1));
    // The report at 0 goes out before the first command is taken. By 1000 the empty command with
    // sequence 4, answered at 900, has been passed.
    EXPECT_EQ(taken, (std::vector<int>{0, 4}));
}

TEST_F(WpsAddinScriptTest, CommandEffects)
{
    // In a show, a jump needs a number of at least 1: goto:0 makes no call. In the editor the
    // target is kept within the deck, so goto:99 ends on 10 and goto:-3 on 1, while goto:0 stays
    // put. A target that is already selected makes no call, unless the selection cannot be read.
    const struct
    {
        const char *name;
        QJsonObject deck;
        const char *command;
        // The whole list is compared, so an empty one demands that the script left the deck alone.
        std::vector<std::pair<QString, int>> calls; // 0 = no argument
        int pageAfter;                               // show position or selected slide
    } rows[] = {
        {"show next", showingDeck(10, 2, 1), "next", {{"Next", 0}}, 3},
        {"show prev", showingDeck(10, 2, 1), "prev", {{"Previous", 0}}, 1},
        {"show blank", showingDeck(10, 2, 1), "blank", {{"SetState", 3}}, 2},
        {"show unblank", showingDeck(10, 2, 3), "blank", {{"SetState", 1}}, 2},
        {"show goto", showingDeck(10, 2, 1), "goto:4", {{"GotoSlide", 4}}, 4},
        {"show goto leading digits", showingDeck(20, 2, 1), "goto:12abc", {{"GotoSlide", 12}}, 12},
        {"show goto 0", showingDeck(10, 2, 1), "goto:0", {}, 2},
        {"show goto text", showingDeck(10, 2, 1), "goto:x", {}, 2},
        {"show unknown", showingDeck(10, 2, 1), "jump", {}, 2},
        {"edit next", editingDeck(10, 3), "next", {{"GotoSlide", 4}}, 4},
        {"edit prev", editingDeck(10, 3), "prev", {{"GotoSlide", 2}}, 2},
        {"edit goto past end", editingDeck(10, 3), "goto:99", {{"GotoSlide", 10}}, 10},
        {"edit goto 0 stays", editingDeck(10, 3), "goto:0", {}, 3},
        {"edit goto negative", editingDeck(10, 3), "goto:-3", {{"GotoSlide", 1}}, 1},
        {"edit goto current", editingDeck(10, 3), "goto:3", {}, 3},
        {"edit goto text stays", editingDeck(10, 3), "goto:x", {}, 3},
        {"edit blank does nothing", editingDeck(10, 3), "blank", {}, 3},
        {"edit next at the end", editingDeck(10, 10), "next", {}, 10},
        {"edit prev at the start", editingDeck(10, 1), "prev", {}, 1},
        {"edit empty deck", editingDeck(0, 1), "next", {}, 1},
        {"no application", QJsonObject{{"host", "none"}}, "next", {}, 1},
        // A show whose view cannot be read is not editing: its slides are not the editor's.
        {"show view unreadable", throwing(showingDeck(10, 2, 1), {"View"}), "next", {}, 2},
        {"show windows uncountable", throwing(showingDeck(10, 2, 1), {"Count"}), "next", {}, 2},
        {"show windows uncountable goto", throwing(showingDeck(10, 2, 1), {"Count"}), "goto:5", {}, 2},
        // Of several shows, the active one turns; with none active, none does.
        {"the active show of two", showingDecks(10, {window(3, false), window(5, true)}), "next", {{"Next@2", 0}}, 3},
        {"no active show of two", showingDecks(10, {window(3, false), window(5, false)}), "next", {}, 3},
        // An unreadable selection is no slide to step from, but a page to jump to is one.
        {"edit next from an unreadable selection", throwing(editingDeck(10, 3), {"Selection"}), "next", {}, 3},
        {"edit goto from an unreadable selection", throwing(editingDeck(10, 3), {"Selection"}), "goto:3",
         {{"GotoSlide", 3}}, 3},
        {"edit goto 0 from an unreadable selection", throwing(editingDeck(10, 3), {"Selection"}), "goto:0", {}, 3},
        // Without the deck's count there is no page to go to.
        {"edit next with the count unreadable", throwing(editingDeck(10, 3), {"Slides"}), "next", {}, 3},
        {"edit goto with the count unreadable", throwing(editingDeck(10, 3), {"Slides"}), "goto:7", {}, 3},
    };
    QJsonArray scenarios;
    for (const auto &row : rows)
        scenarios.append(QJsonObject{{"deck", row.deck}, {"commandAnswers", QJsonArray{slot(1, row.command)}},
                                     {"seconds", 0}});
    const QJsonArray results = run(scenarios);
    for (int i = 0; i < results.size(); ++i) {
        const auto &row = rows[i];
        const QJsonObject result = results[i].toObject();
        std::vector<std::pair<QString, int>> calls;
        for (const QJsonValue &call : result["calls"].toArray()) {
            // A call without a window number counts as the first window. Only later windows get a
            // suffix, so a step in the second show reads Next@2.
            const int window = call["window"].toInt(1);
            calls.emplace_back(call["name"].toString() + (window > 1 ? "@" + QString::number(window) : QString()),
                               call["arg"].toInt(0));
        }
        EXPECT_EQ(calls, row.calls) << row.name;
        // The first show window's position, or the selected slide.
        const QJsonObject deck = result["deck"].toObject();
        const QJsonArray shows = deck["shows"].toArray();
        // With several shows this is the first window's position. In the row where the second show
        // turns, it must therefore stay at 3.
        const int page = shows.isEmpty() ? deck["current"].toInt() : shows[0]["position"].toInt();
        EXPECT_EQ(page, row.pageAfter) << row.name;
    }
}

TEST_F(WpsAddinScriptTest, RibbonCallbacks)
{
    // `at` is the virtual time of the call and `name` the callback that the ribbon would invoke.
    const auto call = [](int at, const char *name) { return QJsonObject{{"at", at}, {"call", name}}; };
    const QJsonObject result = runOne({
        {"deck", editingDeck(10, 3)},
        {"events", QJsonArray{call(100, "GetQuorImage"), call(220, "OnQuorSync"), call(300, "OnAddinLoad")}},
        {"seconds", 1.5},
    });
    const QJsonObject returns = result["returns"].toObject();
    // Compared as a JSON value, so a callback that returned nothing does not pass for one that
    // returned an empty text.
    EXPECT_EQ(returns["GetQuorImage"], QJsonValue(""));
    EXPECT_EQ(returns["OnQuorSync"], QJsonValue(true));
    EXPECT_EQ(returns["OnAddinLoad"], QJsonValue(true));
    EXPECT_EQ(result["ribbonUI"]["Id"].toString(), "harness");
    // The sync button reports at once; the load restarts the state poll but keeps one
    // command poll going.
    EXPECT_EQ(times(addinRequests(result, "POST", "/api/wps-page")), (std::vector<int>{0, 220, 300, 1300}));
    std::vector<int> every150;
    for (int t = 0; t <= 1500; t += 150)
        every150.push_back(t);
    EXPECT_EQ(times(addinRequests(result, "GET", "/api/wps-command")), every150);
}

TEST_F(WpsAddinScriptTest, KeepsPollingWhateverWpsGives)
{
    // Decks whose reads fail in different ways, up to an object model that is broken altogether.
    // What the script reports for them is left to other tests; here only its timers matter.
    const QJsonObject decks[] = {
        odd(editingDeck(10, 4), "FullName", "throwingString"),
        odd(editingDeck(10, 4), "Slides", "throwingString"), odd(editingDeck(10, 4), "Slides", "symbol"),
        throwing(showingDeck(10, 2, 1), {"Count", "Item", "View", "Position", "State", "Selection"}),
        QJsonObject{{"broken", true}},
    };
    QJsonArray scenarios;
    // Two commands follow each other, so the script also has to survive carrying out commands on
    // such a deck.
    for (const QJsonObject &deck : decks)
        scenarios.append(QJsonObject{{"deck", deck}, {"commandAnswers", QJsonArray{slot(1, "next"), slot(2, "goto:3")}},
                                     {"seconds", 2.1}});
    const QJsonArray results = run(scenarios);
    std::vector<int> every150;
    for (int t = 0; t <= 2100; t += 150)
        every150.push_back(t);
    for (int i = 0; i < results.size(); ++i) {
        const QJsonObject result = results[i].toObject();
        // The decks have no names, so their JSON text tells which one failed.
        const QString name = QJsonDocument(decks[i]).toJson(QJsonDocument::Compact);
        EXPECT_EQ(times(addinRequests(result, "POST", "/api/wps-page")), (std::vector<int>{0, 1000, 2000}))
            << name.toStdString();
        EXPECT_EQ(times(addinRequests(result, "GET", "/api/wps-command")), every150) << name.toStdString();
        // One timer for the command poll and one for the state poll. Fewer would mean that a poll
        // died, more that an error started one twice.
        EXPECT_EQ(result["pendingTimers"].toInt(), 2) << name.toStdString();
        // An exception that escaped the script would be listed here even if the timers had gone
        // on.
        EXPECT_TRUE(result["uncaught"].toArray().isEmpty()) << name.toStdString();
    }
}

TEST_F(WpsAddinScriptTest, SecondCopyDoesNothing)
{
    const WpsBridgeSecurity security(18421, token);
    // Both copies run in the same environment, as if the page had loaded the script twice. The
    // newline keeps the end of the first from running into the start of the second.
    const auto results = runWpsAddinHarness(security.renderBridgeJs() + "\n" + security.renderBridgeJs(),
                                            {QJsonObject{{"deck", editingDeck(3, 1)}, {"seconds", 0.2}}});
    ASSERT_TRUE(results.has_value());
    const QJsonObject result = results->at(0).toObject();
    EXPECT_EQ(addinRequests(result, "POST", "/api/wps-page").size(), 1);
    // One copy polls at 0 and 150 within these 200 ms. Two working copies would send four polls
    // and two reports.
    EXPECT_EQ(addinRequests(result, "GET", "/api/wps-command").size(), 2);
}

} // namespace
