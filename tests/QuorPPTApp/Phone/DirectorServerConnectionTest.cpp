#include "support/Http/RunningDirectorServer.h"
#include "support/Time/VirtualTime.h"

#include <gtest/gtest.h>

// The bytes on the wire: requests that come in pieces or end early, peers that vanish, and
// the caps on what the server holds, its timeouts in virtual time.
namespace {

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
    RunningDirectorServer rig{loop.main()};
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

TEST_F(DirectorServerConnectionTest, HoldsSixteenConnectionsForFiveSecondsAtMost)
{
    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < DirectorServer::maxConnections; ++i)
        silent.push_back(std::make_unique<LoopbackClient>(rig.port));
    ASSERT_TRUE(held(16));

    // The 17th is closed at once, without a byte.
    LoopbackClient extra(rig.port);
    EXPECT_EQ(whileMainThreadRuns([&] { return extra.readToEnd(); }), QByteArray());
    EXPECT_EQ(rig.server->heldConnectionCount(), 16);

    loop.runFor(4.9);
    EXPECT_EQ(rig.server->heldConnectionCount(), 16);
    EXPECT_TRUE(silent.front()->staysQuiet(0));
    loop.runFor(0.1);
    EXPECT_EQ(rig.server->heldConnectionCount(), 0);
    for (const auto &client : silent)
        EXPECT_EQ(client->readToEnd(), QByteArray());
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");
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
