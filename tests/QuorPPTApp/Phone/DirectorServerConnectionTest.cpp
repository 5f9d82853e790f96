#include "support/Http/IdleConnections.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Time/VirtualTime.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

// The bytes on the wire: requests that come in pieces or end early, peers that vanish, and
// the caps on what the server holds, its timeouts in virtual time.
namespace {

// Whether the system keeps a connection back until its first bytes came.
DirectorServerEnvironment keepingSilentSocketsBack(bool keptBack)
{
    DirectorServerEnvironment environment;
    environment.acceptOnceBytesCame = keptBack;
    return environment;
}

class DirectorServerConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.server->onControl = [this](const QString &kind, qint64 value) {
            calls.append(kind + u' ' + QString::number(value));
        };
        ASSERT_TRUE(rig.start());
    }

    bool held(int count)
    {
        return pumpMainThreadUntil([&] { return rig.server->heldConnectionCount() == count; });
    }

    bool draining(int count)
    {
        return pumpMainThreadUntil([&] { return rig.server->drainingConnectionCount() == count; });
    }

    // Asks for the status and reads the reply, keeping the connection open.
    QByteArray askStatus(LoopbackClient &client)
    {
        return HttpReply::parse(whileMainThreadRuns([&] {
                   client.send(rig.request("GET", "/api/status"));
                   return client.readToEnd();
               }))
            .statusLine;
    }

    VirtualTimeLoop loop;
    // Silent sockets reach the server at once, as where the system cannot keep them back:
    // these tests are of what the server itself does with them.
    RunningDirectorServer rig{loop.main(), keepingSilentSocketsBack(false)};
    QStringList calls;
};

TEST_F(DirectorServerConnectionTest, ARequestInPiecesIsAnsweredOnceWhole)
{
    const QByteArray request = rig.request("POST", "/api/control", R"({"kind":"volume","value":30})");
    const qsizetype bodyStart = request.indexOf("\r\n\r\n") + 4;
    LoopbackClient client(rig.port);
    ASSERT_TRUE(client.send(request.left(20)));
    ASSERT_TRUE(held(1));
    QCoreApplication::processEvents();
    ASSERT_TRUE(client.send(request.mid(20, bodyStart + 5 - 20)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
    // The rest, without ending our side: the request is complete by its length.
    const HttpReply reply = HttpReply::parse(whileMainThreadRuns([&] {
        client.send(request.mid(bodyStart + 5));
        return client.readToEnd();
    }));
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 202 Accepted");
    EXPECT_EQ(calls, QStringList({"volume 30"}));
    // Answered, the connection no longer counts; it drains until the peer ends its side.
    EXPECT_EQ(rig.server->heldConnectionCount(), 0);
    EXPECT_EQ(rig.server->drainingConnectionCount(), 1);
    client.finishSending();
    EXPECT_TRUE(draining(0));
}

TEST_F(DirectorServerConnectionTest, APeerThatEndsEarlyStillGetsItsAnswer)
{
    // Half-closed before the declared body came.
    QByteArray request = rig.request("POST", "/api/control", R"({"kind":"blank"})");
    request.chop(3);
    EXPECT_EQ(rig.exchange(request).raw, DirectorServer::replyBytes({"400 Bad Request"}));
    // Half-closed before the head ended.
    EXPECT_EQ(rig.exchange("GET /api/status HTTP/1.1\r\nHost: x").statusLine, "HTTP/1.1 400 Bad Request");
    // Connected and half-closed without a byte.
    EXPECT_EQ(rig.exchange({}).statusLine, "HTTP/1.1 400 Bad Request");
    // Gone altogether mid-request: nothing stays held, and the next phone is served.
    {
        LoopbackClient vanishing(rig.port);
        vanishing.send("GET / HTTP/1.1\r\nHo");
        ASSERT_TRUE(held(1));
    }
    EXPECT_TRUE(held(0));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");
}

QByteArray peer(int number)
{
    return "127.0.0." + QByteArray::number(number);
}

TEST_F(DirectorServerConnectionTest, TheOldestUnansweredGivesWayAndSilenceEndsAfterTwoSeconds)
{
    // One connection from each of sixteen peers, silent: the server is full.
    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < DirectorServer::maxConnections; ++i)
        silent.push_back(std::make_unique<LoopbackClient>(rig.port, peer(2 + i)));
    ASSERT_TRUE(held(16));

    // A newcomer takes the place of the oldest, which is closed without a byte.
    LoopbackClient newcomer(rig.port, peer(40));
    EXPECT_EQ(whileMainThreadRuns([&] { return silent.front()->readToEnd(); }), QByteArray());
    EXPECT_TRUE(silent[1]->staysQuiet(0));
    EXPECT_EQ(rig.server->heldConnectionCount(), 16);

    // One peer holds four at most: its fifth takes the place of its own oldest.
    std::vector<std::unique_ptr<LoopbackClient>> samePeer;
    for (int i = 0; i < DirectorServer::maxConnectionsPerPeer; ++i)
        samePeer.push_back(std::make_unique<LoopbackClient>(rig.port, peer(41)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !silent[4]->staysQuiet(0); }));
    LoopbackClient fifth(rig.port, peer(41));
    EXPECT_EQ(whileMainThreadRuns([&] { return samePeer.front()->readToEnd(); }), QByteArray());
    EXPECT_TRUE(samePeer[1]->staysQuiet(0));
    EXPECT_TRUE(silent[5]->staysQuiet(0));

    // A head gets two seconds; once it came, the body has until the fifth second.
    const QByteArray request = rig.request("POST", "/api/control", R"({"kind":"blank"})");
    ASSERT_TRUE(fifth.send(request.left(request.indexOf("\r\n\r\n") + 4)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.server->awaitingHeadCount() == 15; }));
    loop.runFor(DirectorServer::headTimeout - 0.1);
    EXPECT_EQ(rig.server->heldConnectionCount(), 16);
    loop.runFor(0.1);
    EXPECT_EQ(rig.server->heldConnectionCount(), 1);
    EXPECT_TRUE(fifth.staysQuiet(0));
    EXPECT_EQ(newcomer.readToEnd(), QByteArray());
    loop.runFor(DirectorServer::connectionTimeout - DirectorServer::headTimeout);
    EXPECT_EQ(rig.server->heldConnectionCount(), 0);
    EXPECT_EQ(fifth.readToEnd(), QByteArray());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");
}

// A phone's poll, its request sent with its connection or `requestAfterMs` later, as over the
// air a frame may come late: the status line of the answer.
QByteArray pollStatus(const RunningDirectorServer &rig, int requestAfterMs)
{
    const QByteArray request = rig.request("GET", "/api/status");
    if (requestAfterMs == 0) {
        // Sent before the server may take the connection.
        LoopbackClient phone(rig.port);
        phone.send(request);
        phone.finishSending();
        return HttpReply::parse(whileMainThreadRuns([&] { return phone.readToEnd(); })).statusLine;
    }
    return HttpReply::parse(whileMainThreadRuns([&] {
               LoopbackClient phone(rig.port);
               std::this_thread::sleep_for(std::chrono::milliseconds(requestAfterMs));
               phone.send(request);
               phone.finishSending();
               return phone.readToEnd();
           }))
        .statusLine;
}

// Peers that keep sockets idle, or send a head they never end, and open a new one for each
// the server closes, while a phone polls: every poll is answered. Where the system keeps
// silent sockets back until their first bytes, a phone's request may come late in its
// connection; where it cannot, the server's own rules serve a request that comes with it.
TEST(DirectorServerLockoutTest, APhoneIsAnsweredWhileOthersHoldConnections)
{
    const struct
    {
        const char *what;
        int peers;
        int perPeer;
        QByteArray firstBytes;
    } crowds[] = {
        {"16 idle from one address", 1, 16, {}},
        {"4 idle from each of 16 addresses", 16, 4, {}},
        {"4 endless heads from each of 16 addresses", 16, 4, "GET /api/status HTTP/1.1\r\nX-Slow: 1\r\n"},
    };
    const struct
    {
        const char *what;
        bool keptBack;
        int requestAfterMs;
    } phones[] = {
        {"silent sockets kept back, request with the connection", true, 0},
        {"silent sockets kept back, request 20 ms later", true, 20},
        {"silent sockets not kept back, request with the connection", false, 0},
    };
    for (const auto &phone : phones) {
        VirtualTimeLoop loop;
        RunningDirectorServer rig(loop.main(), keepingSilentSocketsBack(phone.keptBack));
        ASSERT_TRUE(rig.start());
        for (const auto &crowd : crowds) {
            QList<QByteArray> addresses;
            for (int i = 0; i < crowd.peers; ++i)
                addresses.append(peer(2 + i));
            IdleConnections others(rig.port, addresses, crowd.perPeer, crowd.firstBytes);
            // Once the crowd is in: held by the server, or kept back by the system.
            const bool reachesServer = !phone.keptBack || !crowd.firstBytes.isEmpty();
            const int holding = std::min(DirectorServer::maxConnections, crowd.peers * DirectorServer::maxConnectionsPerPeer);
            ASSERT_TRUE(pumpMainThreadUntil(
                [&] {
                    return others.opened() >= crowd.peers * crowd.perPeer
                           && (!reachesServer || rig.server->heldConnectionCount() >= holding);
                },
                RealTimeBounds::hangMilliseconds))
                << crowd.what << ", " << phone.what;
            int answered = 0;
            for (int poll = 0; poll < 20; ++poll)
                answered += pollStatus(rig, phone.requestAfterMs) == "HTTP/1.1 200 OK" ? 1 : 0;
            EXPECT_EQ(answered, 20) << crowd.what << ", " << phone.what;
        }
    }
}

// Phones that ask again at once: their answered connections may not have closed yet.
TEST_F(DirectorServerConnectionTest, AnsweredConnectionsLeaveRoomForSixteenMore)
{
    std::vector<std::unique_ptr<LoopbackClient>> answered;
    for (int i = 0; i < DirectorServer::maxConnections; ++i) {
        answered.push_back(std::make_unique<LoopbackClient>(rig.port));
        ASSERT_EQ(askStatus(*answered.back()), "HTTP/1.1 200 OK") << i;
    }
    // Sixteen answered and still open: sixteen more are served all the same.
    for (int i = 0; i < DirectorServer::maxConnections; ++i) {
        LoopbackClient again(rig.port);
        EXPECT_EQ(askStatus(again), "HTTP/1.1 200 OK") << i;
    }
}

TEST_F(DirectorServerConnectionTest, AnsweredConnectionsDrainWithinABoundAndTheirDeadline)
{
    // More answered peers than the bound, none closing: the oldest make room.
    std::vector<std::unique_ptr<LoopbackClient>> answered;
    for (int i = 0; i < DirectorServer::maxDrainingConnections + 6; ++i) {
        answered.push_back(std::make_unique<LoopbackClient>(rig.port));
        ASSERT_EQ(askStatus(*answered.back()), "HTTP/1.1 200 OK") << i;
    }
    EXPECT_EQ(rig.server->drainingConnectionCount(), DirectorServer::maxDrainingConnections);
    EXPECT_EQ(rig.server->heldConnectionCount(), 0);

    // Five seconds after it came a connection is closed, whatever its peer does.
    loop.runFor(4.9);
    EXPECT_EQ(rig.server->drainingConnectionCount(), DirectorServer::maxDrainingConnections);
    loop.runFor(0.1);
    EXPECT_EQ(rig.server->drainingConnectionCount(), 0);
}

TEST_F(DirectorServerConnectionTest, AStopClosesWhatItHolds)
{
    LoopbackClient waiting(rig.port);
    waiting.send("GET /api/status HTTP/1.1\r\n");
    ASSERT_TRUE(held(1));
    rig.server->stop();
    EXPECT_EQ(rig.server->heldConnectionCount(), 0);
    EXPECT_EQ(waiting.readToEnd(), QByteArray());
}

} // namespace
