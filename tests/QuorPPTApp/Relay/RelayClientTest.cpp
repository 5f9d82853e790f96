#include "Relay/RelayClient.h"
#include "support/Http/FakeRelaySession.h"
#include "support/Time/VirtualTime.h"

#include <gtest/gtest.h>

// The relay client's state machine in virtual time, against a relay that answers as the test
// says: openings and their retries, polls and their answers, commands, and restarts.
namespace {

using Answer = RelayClient::Answer;
using Command = RelayClient::Command;

// These texts include the "state " prefix that the rig's onState puts in front, so they can be
// compared with `events` directly.
const QString preparing = QStringLiteral("state 正在为你准备跨网络通道…");
const QString ready = QStringLiteral("state 跨网络通道已就绪");
const QString noAnswer = QStringLiteral("state 中转服务器没回应，正在重试…");

// One client with all it needs, fresh for each test or table row. By default rooms open by
// themselves as R1 with K1, R2 with K2 and so on, while polls stay open; a test that needs other
// answers replaces session->server before it calls start(). The callbacks hold `this`, so a rig
// has to stay where it was built.
struct RelayRig
{
    RelayRig()
    {
        client->onLink = [this](const std::optional<QUrl> &link) {
            note(QStringLiteral("link ") + (link ? link->toString(QUrl::FullyEncoded) : QStringLiteral("none")));
        };
        client->onState = [this](const QString &text) { note(QStringLiteral("state ") + text); };
        client->onCommand = [this](const QString &name, qint64 number, const QString &text) {
            note(QStringLiteral("command %1 %2 %3").arg(name).arg(number).arg(text));
            // Lets a test act from inside a command callback, as a presenter would who asks for a
            // new code there.
            if (afterCommand)
                afterCommand();
        };
        client->status = [this] {
            ++statusCalls;
            // Like callbacksOnMain, this is never set back to true, so one call from the wrong
            // place is still seen at the end of the test.
            statusOnQueue = statusOnQueue && loop.current() == queue.get();
            return state;
        };
        // The relay opens every room asked for; polls wait for the test.
        session->server = [this](const QUrl &url) -> std::optional<Answer> {
            if (FakeRelaySession::queryValue(url, QStringLiteral("action")) != u"open" || holdOpenings)
                return std::nullopt;
            ++roomsOpened;
            return FakeRelaySession::opened(QStringLiteral("R%1").arg(roomsOpened), QStringLiteral("K%1").arg(roomsOpened));
        };
    }

    void note(const QString &event)
    {
        events.append(event);
        callbacksOnMain = callbacksOnMain && loop.current() == &loop.main();
    }

    // The last poll sent and not yet answered.
    size_t lastPoll() const
    {
        // Compares before it counts down, so the body sees the last index down to 0 and an empty
        // list is never entered; an unsigned index could not be tested with >= 0. The newest poll
        // is taken whether answered or not, so a test has to let the next poll go out before it
        // responds again.
        for (size_t index = session->requests.size(); index-- > 0;)
            if (FakeRelaySession::queryValue(session->requests[index].url, QStringLiteral("action")) == u"poll")
                return index;
        // This does not end the test: the caller goes on with index 0, so the failure noted here
        // is the one to read first.
        ADD_FAILURE() << "no poll was sent";
        return 0;
    }

    QStringList roomsPolled() const
    {
        QStringList rooms;
        for (const FakeRelaySession::Request *poll : session->withAction(QStringLiteral("poll")))
            rooms.append(FakeRelaySession::queryValue(poll->url, QStringLiteral("room")));
        // Keeps the first of each room, so the list is in the order in which the rooms were first
        // polled.
        rooms.removeDuplicates();
        return rooms;
    }

    // The order of these four counts: the queue is made by the loop, the session takes the queue,
    // and the client takes all three.
    VirtualTimeLoop loop;
    std::unique_ptr<VirtualScheduler> queue = loop.makeScheduler(QString::fromLatin1(RelayClient::queueLabel));
    std::shared_ptr<FakeRelaySession> session = std::make_shared<FakeRelaySession>(*queue);
    std::shared_ptr<RelayClient> client =
        RelayClient::create(loop.main(), *queue, session, QStringLiteral("https://relay.test"));
    RelayClient::Status state;
    QStringList events;
    std::function<void()> afterCommand;
    bool holdOpenings = false;
    int roomsOpened = 0;
    int statusCalls = 0;
    bool statusOnQueue = true;
    bool callbacksOnMain = true;
};

TEST(RelayClientTest, OpensARoomPublishesItsLinkAndPollsWithThePresenterState)
{
    RelayRig rig;
    rig.state = {{QStringLiteral("title"), QStringLiteral("C++ & =#% 讲稿")}, {QStringLiteral("blank"), QStringLiteral("1")}};
    rig.session->server = [](const QUrl &url) -> std::optional<Answer> {
        if (FakeRelaySession::queryValue(url, QStringLiteral("action")) == u"open")
            return FakeRelaySession::opened(QStringLiteral("R1"), QStringLiteral("k+y/="));
        return std::nullopt;
    };
    rig.client->start();
    rig.loop.runUntilIdle();

    EXPECT_EQ(rig.events, QStringList({QStringLiteral("link none"), preparing, ready,
                                       QStringLiteral("link https://relay.test/ppt/relay.html#r:R1:k+y/=")}));
    ASSERT_EQ(rig.session->requests.size(), 2u);
    const FakeRelaySession::Request &open = rig.session->requests[0];
    const FakeRelaySession::Request &poll = rig.session->requests[1];
    EXPECT_EQ(open.url.toString(QUrl::FullyEncoded), "https://relay.test/ppt/relay.php?action=open");
    EXPECT_EQ(open.timeout, 0); // the session's own limits
    // The first poll goes at once; the key and the state are encoded so that a "+" stays a "+".
    EXPECT_EQ(poll.sentAt, open.sentAt);
    EXPECT_EQ(poll.url.toString(QUrl::FullyEncoded),
              "https://relay.test/ppt/relay.php?action=poll&room=R1&key=k%2By%2F%3D&cursor=0&blank=1"
              "&title=C%2B%2B%20%26%20%3D%23%25%20%E8%AE%B2%E7%A8%BF");
    EXPECT_EQ(FakeRelaySession::queryValue(poll.url, QStringLiteral("title")), rig.state.value(QStringLiteral("title")));
    EXPECT_EQ(poll.timeout, RelayClient::pollTimeout);
    EXPECT_EQ(rig.statusCalls, 1);

    // A relay that fails is asked again silently: a quarter second after the first failure, as
    // after an answer, then twice as long after each further one, ten seconds at the longest.
    const auto failAndTimeTheNext = [&](const Answer &failure) {
        rig.session->respond(rig.lastPoll(), failure);
        rig.loop.runUntilIdle();
        const TimePoint failedAt = rig.loop.now();
        const size_t polls = rig.session->withAction(QStringLiteral("poll")).size();
        rig.loop.runFor(RelayClient::longestPollInterval);
        EXPECT_EQ(rig.session->withAction(QStringLiteral("poll")).size(), polls + 1);
        return secondsBetween(failedAt, rig.session->requests[rig.lastPoll()].sentAt);
    };
    std::vector<double> pauses;
    for (int round = 0; round < 8; ++round)
        pauses.push_back(failAndTimeTheNext(FakeRelaySession::unreachable(QStringLiteral("timed out"))));
    EXPECT_EQ(pauses, (std::vector<double>{0.25, 0.5, 1, 2, 4, 8, 10, 10}));
    // An answer of the right shape ends the failures; a page instead of one is a failure.
    pauses.clear();
    for (const Answer &answer : {FakeRelaySession::json(R"({"cmds":[]})"), FakeRelaySession::json("<html>", 500),
                                 FakeRelaySession::json("<html>", 502)})
        pauses.push_back(failAndTimeTheNext(answer));
    EXPECT_EQ(pauses, (std::vector<double>{0.25, 0.25, 0.5}));
    EXPECT_EQ(rig.session->withAction(QStringLiteral("poll")).size(), 12u);
    EXPECT_EQ(rig.statusCalls, 12);
    EXPECT_EQ(rig.events.size(), 4);
    EXPECT_TRUE(rig.statusOnQueue);
    EXPECT_TRUE(rig.callbacksOnMain);
}

TEST(RelayClientTest, AFailedOpeningSaysWhyAndIsRetriedThreeSecondsLater)
{
    // An opening counts only with a good status and a JSON object in which room and key are both
    // strings and the room is not empty. Any other answer gives the same general text, even status
    // 500 with a perfect body. Only a relay that was not reached has its reason put into the text.
    const struct
    {
        Answer answer;
        QString text;
    } rows[] = {
        {FakeRelaySession::json(R"({"room":"R","key":"K"})", 500), noAnswer},
        {FakeRelaySession::json(R"({"room":"R","key":7})"), noAnswer},
        {FakeRelaySession::json(R"({"room":"","key":"K"})"), noAnswer},
        {FakeRelaySession::json(R"({"room":"R"})"), noAnswer},
        {FakeRelaySession::json(R"([{"room":"R","key":"K"}])"), noAnswer},
        {FakeRelaySession::json(R"({"room":"R","key":"K")"), noAnswer},
        {FakeRelaySession::json({}, 204), noAnswer},
        {FakeRelaySession::unreachable(QStringLiteral("Connection refused")),
         QStringLiteral("state 中转连不上（Connection refused），正在重试…")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " " + row.answer.body.toStdString());
        RelayRig rig;
        rig.session->server = [&](const QUrl &) { return std::optional<Answer>(row.answer); };
        rig.client->start();
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.events, QStringList({QStringLiteral("link none"), preparing, row.text}));
        // One request until 2.99 seconds and a second at 3.00 pin the delay from both sides.
        rig.loop.runFor(2.99);
        EXPECT_EQ(rig.session->requests.size(), 1u);
        rig.loop.runFor(0.01);
        EXPECT_EQ(rig.session->requests.size(), 2u);
        // The retry announces itself again but does not repeat "link none", as no link was
        // published in between.
        EXPECT_EQ(rig.events.mid(3), QStringList({preparing, row.text}));
        EXPECT_TRUE(rig.roomsPolled().isEmpty());
    }
}

// The pause after the nth failure in a row is n + 2 seconds, at most 20: 3 after the first, 4
// after the second, 20 after the eighteenth and from then on.
TEST(RelayClientTest, RetriesWithoutLimitAtMostTwentySecondsApart)
{
    RelayRig rig;
    rig.session->server = [](const QUrl &) { return std::optional<Answer>(FakeRelaySession::json("{}", 502)); };
    rig.client->start();
    // Long enough for the 22 openings checked below: the pauses from 3 to 20 add up to 207
    // seconds, and three more of 20 make 267.
    rig.loop.runFor(400);
    const std::deque<FakeRelaySession::Request> &opens = rig.session->requests;
    // Has to be fatal, since the loop reads up to opens[21].
    ASSERT_GE(opens.size(), 22u);
    for (size_t failures = 1; failures < 22; ++failures) {
        SCOPED_TRACE(failures);
        EXPECT_DOUBLE_EQ(secondsBetween(opens[failures - 1].sentAt, opens[failures].sentAt),
                         std::min<double>(failures + 2, 20));
    }

    // The relay comes back: the room opens and polls begin.
    rig.session->server = [](const QUrl &url) -> std::optional<Answer> {
        if (FakeRelaySession::queryValue(url, QStringLiteral("action")) == u"open")
            return FakeRelaySession::opened(QStringLiteral("R9"), QStringLiteral("K9"));
        return FakeRelaySession::json(R"({"cmds":[]})");
    };
    // No pause is longer than 20 seconds, so the next opening falls within this run wherever the
    // last one was.
    rig.loop.runFor(20);
    // Ready and link are the last two events even though polls are being answered, since empty
    // answers report nothing.
    EXPECT_EQ(rig.events.mid(rig.events.size() - 2),
              QStringList({ready, QStringLiteral("link https://relay.test/ppt/relay.html#r:R9:K9")}));
    EXPECT_EQ(rig.roomsPolled(), QStringList{QStringLiteral("R9")});
}

TEST(RelayClientTest, PollAnswersOfTheRightShapeMoveTheCursorAndOthersChangeNothing)
{
    // An answer is taken or refused as a whole: cmds must be a list of objects, so the 5 beside a
    // valid nav loses both the command and the cursor. The cursor is then judged by itself: "8" as
    // a string or 7.5 leaves it at 0 while the commands still count, and -2 is taken as it is.
    // Unlike for an opening, status 500 does not matter if the body has the right shape.
    const struct
    {
        Answer answer;
        QStringList commands;
        QString nextCursor;
    } rows[] = {
        {FakeRelaySession::json(R"({"cmds":[],"cursor":7})"), {}, "7"},
        {FakeRelaySession::json(R"({"cursor":7})"), {}, "0"},
        {FakeRelaySession::json(R"({"cmds":[{"t":"nav"},5],"cursor":7})"), {}, "0"},
        {FakeRelaySession::json(R"({"cmds":{"t":"nav"},"cursor":7})"), {}, "0"},
        {FakeRelaySession::json(R"({"cmds":[{"t":"nav","action":"goto","page":12}],"cursor":3})", 500),
         {QStringLiteral("command goto 12 ")}, "3"},
        {FakeRelaySession::json(R"({"cmds":[{"t":"cue","text":"慢一点"}],"cursor":"8"})"),
         {QStringLiteral("command cue 0 慢一点")}, "0"},
        {FakeRelaySession::json(R"({"cmds":[],"cursor":7.5})"), {}, "0"},
        {FakeRelaySession::json(R"({"cmds":[],"cursor":-2})"), {}, "-2"},
        {FakeRelaySession::json(R"({"cmds":[],"cursor":7)"), {}, "0"},
        {FakeRelaySession::json({}), {}, "0"},
        {FakeRelaySession::unreachable(QStringLiteral("The request timed out.")), {}, "0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer.body.toStdString());
        RelayRig rig;
        rig.client->start();
        rig.loop.runUntilIdle();
        // Leaves out the events of the opening, so that only what this answer caused is compared.
        const qsizetype before = rig.events.size();
        rig.session->respond(rig.lastPoll(), row.answer);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.events.mid(before), row.commands);
        const TimePoint answeredAt = rig.loop.now();
        rig.loop.runFor(RelayClient::pollInterval);
        const FakeRelaySession::Request &next = rig.session->requests[rig.lastPoll()];
        // The pause runs from the answer, not from the sending of the poll, and is the same for
        // good and bad answers.
        EXPECT_EQ(secondsBetween(answeredAt, next.sentAt), RelayClient::pollInterval);
        EXPECT_EQ(FakeRelaySession::queryValue(next.url, QStringLiteral("cursor")), row.nextCursor);
        // The first poll and one successor: no kind of answer starts a second one.
        EXPECT_EQ(rig.session->withAction(QStringLiteral("poll")).size(), 2u);
    }
}

TEST(RelayClientTest, CommandsAreReadAsTheirKindSaysAndUnknownKindsDropped)
{
    // Calls the parser directly, without a client. The kind in "t" must match exactly, so "NAV" is
    // dropped, while an action or control kind is passed on as written, even "Next". A nav whose
    // action is missing or not a string becomes "next"; a control without a kind keeps an empty
    // name. Numbers must be whole and fit, or they become 0: "3", 7.5, true and 1e30 all do, while
    // -3 stays.
    const struct
    {
        const char *json;
        std::optional<Command> command;
    } rows[] = {
        {R"({"t":"nav"})", Command{"next", 0, {}}},
        {R"({"t":"nav","action":"goto","page":12})", Command{"goto", 12, {}}},
        {R"({"t":"nav","action":"goto","page":-3})", Command{"goto", -3, {}}},
        {R"({"t":"nav","action":"goto","page":"3"})", Command{"goto", 0, {}}},
        {R"({"t":"nav","action":"goto","page":1e30})", Command{"goto", 0, {}}},
        {R"({"t":"nav","action":7,"page":2})", Command{"next", 2, {}}},
        {R"({"t":"nav","action":"Next"})", Command{"Next", 0, {}}},
        {R"({"t":"control","kind":"font","value":"120"})", Command{"font", 0, {}}},
        {R"({"t":"control","kind":"brightness","value":80})", Command{"brightness", 80, {}}},
        {R"({"t":"control","kind":"volume","value":7.5})", Command{"volume", 0, {}}},
        {R"({"t":"control","kind":"eco","value":true})", Command{"eco", 0, {}}},
        {R"({"t":"control","value":5})", Command{"", 5, {}}},
        {R"({"t":"cue","text":"慢一点"})", Command{"cue", 0, QStringLiteral("慢一点")}},
        {R"({"t":"cue","text":3})", Command{"cue", 0, {}}},
        {R"({"t":"cue"})", Command{"cue", 0, {}}},
        {R"({"t":"NAV","action":"prev"})", std::nullopt},
        {R"({"t":"goto","page":3})", std::nullopt},
        {R"({"t":1})", std::nullopt},
        {R"({"action":"next"})", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.json);
        // There is no cursor in this body, and it must parse even so; a dropped command leaves a
        // valid answer with an empty list.
        const QByteArray body = QByteArray(R"({"cmds":[)") + row.json + "]}";
        const std::optional<RelayClient::PollAnswer> answer = RelayClient::parsePollAnswer(body);
        ASSERT_TRUE(answer);
        // For a dropped command both sides are a default Command, because value(0) on an empty
        // list gives one. The size check that follows is what tells this from a real but empty
        // command.
        EXPECT_EQ(answer->commands.value(0), row.command.value_or(Command{}));
        EXPECT_EQ(answer->commands.size(), row.command ? 1 : 0);
    }
}

// Each command is a task of its own on the main thread, and this is what lets a callback cut off
// those behind it. In the second half "next" calls start(), and "goto 9" from the same answer is
// never reported. In the first half the unknown "NAV" is left out without disturbing its
// neighbours.
TEST(RelayClientTest, CommandsReachTheMainThreadInOrderEachInItsOwnTurn)
{
    RelayRig rig;
    rig.client->start();
    rig.loop.runUntilIdle();
    const qsizetype opened = rig.events.size();
    rig.session->respond(rig.lastPoll(), FakeRelaySession::json(
        R"({"cmds":[{"t":"nav","action":"prev"},{"t":"NAV"},{"t":"control","kind":"eco","value":1},{"t":"cue","text":"好"}],"cursor":4})"));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.events.mid(opened), QStringList({QStringLiteral("command prev 0 "), QStringLiteral("command eco 1 "),
                                                    QStringLiteral("command cue 0 好")}));
    EXPECT_TRUE(rig.callbacksOnMain);

    // A command that asks for a new code: the ones after it in the same answer are the old room's.
    rig.loop.runFor(RelayClient::pollInterval);
    rig.afterCommand = [&] {
        rig.afterCommand = nullptr;
        rig.client->start();
    };
    const qsizetype before = rig.events.size();
    rig.session->respond(rig.lastPoll(), FakeRelaySession::json(
        R"({"cmds":[{"t":"nav","action":"next"},{"t":"nav","action":"goto","page":9}],"cursor":6})"));
    // Both the old commands and the opening of R2 run here, so a leftover "goto 9" would show
    // among these events.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.events.mid(before),
              QStringList({QStringLiteral("command next 0 "), QStringLiteral("link none"), preparing, ready,
                           QStringLiteral("link https://relay.test/ppt/relay.html#r:R2:K2")}));
}

// Calls start() at the four moments when something of the old room is still on its way: an
// opening's answer, a poll's answer, commands queued for the main thread, and a retry. respond()
// only queues an answer, so calling start() right after it, before the loop runs, gives the case
// where the answer is in but not yet handled.
TEST(RelayClientTest, ANewCodeLeavesNothingOfTheOldRoomBehind)
{
    RelayRig rig;
    rig.session->server = nullptr; // every answer by hand
    // With no server set a request stays open, so the newest one is always the one to answer;
    // which kind it is follows from the steps before.
    const auto answerLast = [&](const Answer &answer) { rig.session->respond(rig.session->requests.size() - 1, answer); };
    rig.client->start();
    rig.loop.runUntilIdle();

    // Asked again just as the first opening's answer comes in: that room is never taken.
    answerLast(FakeRelaySession::opened(QStringLiteral("R1"), QStringLiteral("K1")));
    rig.client->start();
    rig.loop.runUntilIdle();
    answerLast(FakeRelaySession::opened(QStringLiteral("R2"), QStringLiteral("K2")));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.events.filter(QStringLiteral("link https")),
              QStringList{QStringLiteral("link https://relay.test/ppt/relay.html#r:R2:K2")});
    EXPECT_EQ(rig.roomsPolled(), QStringList{QStringLiteral("R2")});

    // Asked again just as a poll's answer comes in.
    answerLast(FakeRelaySession::json(R"({"cmds":[{"t":"nav"}],"cursor":1})"));
    rig.client->start();
    rig.loop.runUntilIdle();
    answerLast(FakeRelaySession::opened(QStringLiteral("R3"), QStringLiteral("K3")));
    rig.loop.runUntilIdle();

    // Asked again with a poll's commands already waiting for the main thread.
    answerLast(FakeRelaySession::json(R"({"cmds":[{"t":"nav"},{"t":"cue","text":"x"}]})"));
    // Just one task: the answer is read and its commands are queued, but none has run yet.
    // runUntilIdle() here would deliver them before the restart.
    ASSERT_TRUE(rig.loop.runNext()); // the answer, on the relay's queue
    rig.client->start();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.events.filter(QStringLiteral("command")).isEmpty());
    // R1 is missing because its opening was overtaken; R2 and R3 were each polled before they were
    // replaced.
    EXPECT_EQ(rig.roomsPolled(), QStringList({QStringLiteral("R2"), QStringLiteral("R3")}));

    // Asked again while a failed opening waits for its retry: the retry never comes.
    const size_t sent = rig.session->requests.size();
    answerLast(FakeRelaySession::json({}, 503));
    rig.loop.runUntilIdle();
    rig.client->start();
    rig.loop.runFor(30);
    // The one new request is the opening of the last start(), which nobody answers. The cancelled
    // retry was due after 3 seconds and would have made it two within the 30.
    EXPECT_EQ(rig.session->requests.size(), sent + 1);
    EXPECT_EQ(rig.events.filter(QStringLiteral("link https")).size(), 2);
}

TEST(RelayClientTest, RestartsInAnyStateLeaveOnePollLoop)
{
    RelayRig rig;
    // Here polls are answered at once too, so the loop of polls runs by itself and a second loop
    // would be seen in the count.
    rig.session->server = [&rig](const QUrl &url) -> std::optional<Answer> {
        if (FakeRelaySession::queryValue(url, QStringLiteral("action")) == u"open") {
            ++rig.roomsOpened;
            return FakeRelaySession::opened(QStringLiteral("R%1").arg(rig.roomsOpened), QStringLiteral("K"));
        }
        return FakeRelaySession::json(R"({"cmds":[]})");
    };
    rig.client->start();
    for (const double at : {0.1, 0.25, 0.3, 1.0, 1.05}) {
        // The list holds times since the start, so the time already passed is taken off: from 0.1
        // to 0.25 the loop runs for 0.15 seconds.
        rig.loop.runFor(at - rig.loop.elapsed());
        rig.client->start();
    }
    // Opens the last room and sends its first poll, which is therefore counted in `before`.
    rig.loop.runUntilIdle();
    const size_t before = rig.session->withAction(QStringLiteral("poll")).size();
    rig.loop.runFor(10);
    const auto polls = rig.session->withAction(QStringLiteral("poll"));
    // One loop polls every 0.25 seconds, which is 40 times in 10 seconds; each loop left over from
    // a restart would add its own. The first start and five restarts make the room R6.
    EXPECT_EQ(polls.size() - before, 40u);
    for (size_t index = before; index < polls.size(); ++index)
        EXPECT_EQ(FakeRelaySession::queryValue(polls[index]->url, QStringLiteral("room")), "R6");
}

TEST(RelayClientTest, StopClosesTheRoomAndCancelsWhatIsUnderWay)
{
    RelayRig rig;
    rig.client->start();
    rig.loop.runUntilIdle();
    const size_t poll = rig.lastPoll();
    // Taken before stop(), so that the check is about what stop() itself cancels: the one open
    // poll.
    const int cancelled = rig.session->cancelCount;
    rig.client->stop();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.events.constLast(), "link none");
    EXPECT_EQ(rig.session->cancelCount, cancelled + 1);
    EXPECT_TRUE(rig.session->requests[poll].cancelled);
    rig.loop.runFor(60);
    // The poll was the last request, at index `poll`, so this size means that nothing was sent in
    // the following minute.
    EXPECT_EQ(rig.session->requests.size(), poll + 1);
    // No timer or queued task is left either, so a stopped client has nothing that could wake it
    // later.
    EXPECT_EQ(rig.loop.pendingCount(), 0u);
}

} // namespace
