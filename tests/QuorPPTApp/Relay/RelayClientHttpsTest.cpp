#include "QtScheduler.h"
#include "Relay/RelayClient.h"
#include "support/Http/LoopbackHttpServer.h"
#include "support/Time/RealTimeBounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <atomic>
#include <gtest/gtest.h>

// The relay client on Qt's network access, against a relay of our own on 127.0.0.1 that
// speaks HTTPS with a certificate made for the test.
namespace {

using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// The target is only a path with its query, which QUrl parses as a relative address. A missing
// parameter gives an empty string, so an opening has an empty room.
QString queryValue(const Request &request, const char *name)
{
    return QUrlQuery(QUrl(QString::fromLatin1(request.target)).query()).queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Waiting this way keeps the main thread's event loop running, which callbacks sent to that thread
// need to arrive at all. It gives false if the condition does not hold in time, so callers assert
// on it.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, RealTimeBounds::hangMilliseconds);
}

class RelayClientHttpsTest : public ::testing::Test
{
protected:
    // One certificate for the suite; gone before the application object is.
    static void SetUpTestSuite() { identity = TlsIdentity::make(); }
    static void TearDownTestSuite() { identity.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(QSslSocket::supportsSsl());
        ASSERT_TRUE(identity.has_value()) << "openssl could not make a certificate";
    }

    // A client of `relay` on its own queue; it trusts the test's certificate unless told not to.
    std::shared_ptr<RelayClient> makeClient(const LoopbackHttpServer &relay, bool trusted = true)
    {
        // With an empty list the session is given no authority that vouches for the relay's own
        // certificate, and the handshake is expected to fail.
        const QList<QSslCertificate> authorities =
            trusted ? QList<QSslCertificate>{identity->certificate} : QList<QSslCertificate>{};
        auto client = RelayClient::create(mainThread, queue, RelayClient::makeSession(authorities), relay.origin());
        client->onLink = [this](const std::optional<QUrl> &link) {
            events.append(QStringLiteral("link ") + (link ? link->toString(QUrl::FullyEncoded) : QStringLiteral("none")));
        };
        client->onState = [this](const QString &text) { events.append(QStringLiteral("state ") + text); };
        client->onCommand = [this](const QString &name, qint64 number, const QString &text) {
            events.append(QStringLiteral("command %1 %2 %3").arg(name).arg(number).arg(text));
        };
        client->status = [this] {
            // Called on the client's queue and read by the test on the main thread, hence the
            // atomic. One call on the main thread leaves it false for good.
            statusOffMain = statusOffMain && QThread::currentThread() != QCoreApplication::instance()->thread();
            return RelayClient::Status{{QStringLiteral("title"), QStringLiteral("C++ 讲稿")}};
        };
        return client;
    }

    static inline std::optional<TlsIdentity> identity;
    MainThreadScheduler mainThread;
    SerialQueue queue{QString::fromLatin1(RelayClient::queueLabel)};
    QStringList events;
    std::atomic<bool> statusOffMain{true};
};

TEST_F(RelayClientHttpsTest, OpensPollsAndTakesCommandsOverHttps)
{
    int rooms = 0;
    int polls = 0;
    // The counters are declared before the relay, so they outlive the handler that changes them.
    // The first opening gives R1 and the one after the restart R2.
    LoopbackHttpServer relay(
        [&](const Request &request) -> Reply {
            if (queryValue(request, "action") == u"open") {
                ++rooms;
                return {200, QStringLiteral(R"({"room":"R%1","key":"s3cret"})").arg(rooms).toUtf8()};
            }
            // Only the first poll brings commands; later ones are empty but keep the cursor at 2,
            // so exactly two command events are expected from R1.
            if (++polls == 1)
                return {200, R"({"cmds":[{"t":"nav","action":"goto","page":4},{"t":"cue","text":"慢一点"}],"cursor":2})"};
            return {200, R"({"cmds":[],"cursor":2})"};
        },
        identity);
    const auto client = makeClient(relay);
    client->start();
    ASSERT_TRUE(waitFor([&] { return relay.requests().size() >= 3; }));
    // Requests are counted at the relay, events on the main thread, so three requests do not mean
    // that the callbacks have run yet. Six events are two from start(), two from the opening and
    // two commands.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 6; }));

    // Room and key stand behind the "#", in the fragment, which a browser does not send to the
    // server.
    const QString link = QStringLiteral("link https://127.0.0.1:%1/ppt/relay.html#r:R1:s3cret").arg(relay.port());
    EXPECT_EQ(events, QStringList({QStringLiteral("link none"), QStringLiteral("state 正在为你准备跨网络通道…"),
                                   QStringLiteral("state 跨网络通道已就绪"), link, QStringLiteral("command goto 4 "),
                                   QStringLiteral("command cue 0 慢一点")}));
    const QList<Request> requests = relay.requests();
    EXPECT_EQ(requests[0].target, "/ppt/relay.php?action=open");
    EXPECT_EQ(requests[1].target, "/ppt/relay.php?action=poll&room=R1&key=s3cret&cursor=0&title=C%2B%2B%20%E8%AE%B2%E7%A8%BF");
    // The third request carries the cursor from the first poll's answer, where the second still
    // had 0.
    EXPECT_EQ(queryValue(requests[2], "cursor"), "2");
    EXPECT_TRUE(statusOffMain);

    // A new code: a new room, and once it is polled the old one never is again.
    client->start();
    // Skips everything before the first poll of R2, since R1 may still be polled until then, and
    // takes every request after it. A late R1 poll, or another opening with its empty room, would
    // break the comparison below.
    const auto polledSinceNewRoom = [&] {
        QStringList polled;
        for (const Request &request : relay.requests()) {
            const QString room = queryValue(request, "room");
            if (room == u"R2" || !polled.isEmpty())
                polled.append(room);
        }
        return polled;
    };
    ASSERT_TRUE(waitFor([&] { return polledSinceNewRoom().size() >= 3; }));
    EXPECT_EQ(polledSinceNewRoom(), QStringList(polledSinceNewRoom().size(), QStringLiteral("R2")));
    EXPECT_TRUE(events.contains(QStringLiteral("link https://127.0.0.1:%1/ppt/relay.html#r:R2:s3cret").arg(relay.port())));
}

TEST_F(RelayClientHttpsTest, ARelayWhoseCertificateFailsIsNeverSpokenTo)
{
    LoopbackHttpServer relay([](const Request &) { return Reply{200, R"({"room":"R","key":"K"})"}; }, identity);
    const auto client = makeClient(relay, false);
    client->start();
    // The third event is the outcome of the opening, after "link none" and the preparing text.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
    const QString failure = events.value(2);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("state 中转连不上（"))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(QStringLiteral("），正在重试…"))) << failure.toStdString();
    // Longer than the text with empty brackets, so some reason stands between them; its wording is
    // left open.
    EXPECT_GT(failure.size(), QStringLiteral("state 中转连不上（），正在重试…").size());
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(RelayClientHttpsTest, AnAnswerPastTheSizeLimitIsNoAnswer)
{
    // The padding alone is as long as the limit, so the JSON around it takes the body past it.
    // Room and key are valid, so only the size can make this opening fail.
    const QByteArray padding(RelayClient::answerSizeLimit, 'x');
    LoopbackHttpServer relay([&](const Request &) { return Reply{200, R"({"room":"R","key":"K","pad":")" + padding + "\"}"}; },
                             identity);
    const auto client = makeClient(relay);
    client->start();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
    EXPECT_EQ(events.value(2), "state 中转服务器没回应，正在重试…");
}

// 200 MB, said in advance or not: the client takes little of it before it stops, whatever the
// system holds on the way, and the opening fails as one with no answer.
TEST_F(RelayClientHttpsTest, AHugeAnswerIsDroppedAfterLittleOfItCame)
{
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with its length" : "without its length");
        LoopbackHttpServer relay(
            [&](const Request &) {
                Reply reply{200, R"({"room":"R","key":"K","pad":")"};
                reply.streamedBytes = qint64(200) << 20;
                reply.announcesLength = announced;
                return reply;
            },
            identity);
        events.clear();
        const auto client = makeClient(relay);
        client->start();
        ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
        EXPECT_EQ(events.value(2), "state 中转服务器没回应，正在重试…");
        client->stop();
        EXPECT_LT(relay.streamedSoFar(), 16 << 20);
    }
}

TEST_F(RelayClientHttpsTest, ARedirectLoopIsFollowedThreeTimesAtMost)
{
    LoopbackHttpServer relay(
        [](const Request &request) { return Reply{302, {}, "text/plain", {{"Location", request.target}}}; }, identity);
    const auto client = makeClient(relay);
    client->start();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
    EXPECT_TRUE(events.value(2).startsWith(QStringLiteral("state 中转连不上（"))) << events.value(2).toStdString();
    EXPECT_EQ(relay.requests().size(), 1 + RelayClient::maxRedirects);
}

// Polls answered with 500 and a page of the relay's own: each is asked again later than the
// one before, from the usual quarter second on, and the console hears nothing of it.
TEST_F(RelayClientHttpsTest, PollsThatFailBackOff)
{
    QElapsedTimer clock;
    clock.start();
    QList<qint64> polledAt;
    LoopbackHttpServer relay(
        [&](const Request &request) -> Reply {
            if (queryValue(request, "action") == u"open")
                return {200, R"({"room":"R","key":"s3cret"})"};
            polledAt.append(clock.elapsed());
            return {500, "<html><body>Internal Server Error</body></html>", "text/html"};
        },
        identity);
    const auto client = makeClient(relay);
    client->start();
    ASSERT_TRUE(waitFor([&] { return polledAt.size() >= 5; }));
    client->stop();
    // The pause is taken after each answer, so the time between two polls is at least that.
    const double pauses[] = {RelayClient::pollDelay(1), RelayClient::pollDelay(2), RelayClient::pollDelay(3),
                             RelayClient::pollDelay(4)};
    EXPECT_EQ(std::vector<double>(std::begin(pauses), std::end(pauses)), (std::vector<double>{0.25, 0.5, 1, 2}));
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(polledAt[i + 1] - polledAt[i], qint64(pauses[i] * 1000) - 1) << "after poll " << i + 1;
    EXPECT_EQ(events.filter(QStringLiteral("state")), QStringList({QStringLiteral("state 正在为你准备跨网络通道…"),
                                                                   QStringLiteral("state 跨网络通道已就绪")}));
}

TEST_F(RelayClientHttpsTest, APollRedirectedToPlainHttpIsNotFollowed)
{
    // Declared before the relay because the relay's handler asks for its origin. Its answer holds
    // a valid command, so a followed redirect would show up as a command event as well as a
    // request here.
    LoopbackHttpServer plain([](const Request &) { return Reply{200, R"({"cmds":[{"t":"nav"}]})"}; });
    LoopbackHttpServer relay(
        [&](const Request &request) -> Reply {
            if (queryValue(request, "action") == u"open")
                return {200, R"({"room":"R","key":"s3cret"})"};
            // The target is passed on whole, with room and key in its query, so following it would
            // send the key in plain text.
            return {302, {}, "text/plain", {{"Location", plain.origin().toLatin1() + request.target}}};
        },
        identity);
    const auto client = makeClient(relay);
    client->start();
    // Polled again and again after each refused redirect, and nothing reaches the plain server.
    ASSERT_TRUE(waitFor([&] { return relay.requests().size() >= 3; }));
    EXPECT_TRUE(plain.requests().isEmpty());
    EXPECT_TRUE(events.filter(QStringLiteral("command")).isEmpty());
}

} // namespace
