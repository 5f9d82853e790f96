/*
 * Drives a director server through its sessions and checks, in order, the pairs of optional link
 * and optional reason that it reports. A successful start reports a link, a plain stop reports
 * neither, and an expiry or a failed start reports a reason without a link. The server asks for
 * the LAN address through a callback into the fixture, so a test changes networks by assigning the
 * address and starting again. Time is virtual, so the two-hour session passes without waiting.
 */
#include "Log.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Time/VirtualTime.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// Starting, restarting, stopping and expiring, with what each reports through onLink.
namespace {

using Link = RunningDirectorServer::Link;

const QString noLan = "请先让电脑连接 Wi-Fi、热点或局域网。";

// The token sits after the #, a part that browsers keep to themselves and leave out of the
// request. Call this after a start, since a restart changes both host and token.
QUrl linkOf(const RunningDirectorServer &rig)
{
    return QUrl(QStringLiteral("http://") + rig.host + QStringLiteral("/#") + rig.token);
}

class DirectorServerLifecycleTest : public ::testing::Test
{
protected:
    // The lambda reads the fixture's address each time it is called, so a later assignment also
    // reaches servers already built. It captures the fixture, which outlives the servers because
    // they are locals of the test bodies.
    DirectorServerEnvironment environment()
    {
        DirectorServerEnvironment environment;
        environment.lanAddress = [this] { return address; };
        return environment;
    }

    VirtualTimeLoop loop;
    std::optional<QString> address = QStringLiteral("192.168.1.20");
};

TEST_F(DirectorServerLifecycleTest, PublishesOneLinkAndKeepsItWhileTheAddressHolds)
{
    std::vector<Log::Record> records;
    // Observing begins before the server is built, so messages from its construction are checked
    // for the token too.
    Log::setObserver([&records](const Log::Record &record) { records.push_back(record); });
    RunningDirectorServer rig(loop.main(), environment());
    ASSERT_TRUE(rig.server->isPageLoaded());
    EXPECT_TRUE(rig.server->token().isEmpty());

    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.links, std::vector<Link>({{linkOf(rig), std::nullopt}}));
    EXPECT_EQ(rig.links.front().link->toString(),
              QStringLiteral("http://192.168.1.20:%1/#%2").arg(rig.port).arg(rig.token));
    EXPECT_EQ(rig.server->boundAddress(), "192.168.1.20");
    // A random (version 4) UUID's 32 digits.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$").match(rig.token).hasMatch())
        << rig.token.toStdString();
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");

    const QString token = rig.token;
    // Starting again with the address unchanged must report nothing and keep the token, or a phone
    // already using the link would lose it.
    rig.server->start();
    rig.server->start();
    EXPECT_EQ(rig.links.size(), 1u);
    EXPECT_EQ(rig.server->token(), token);
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");

    Log::setObserver({});
    for (const Log::Record &record : records)
        EXPECT_FALSE(record.message.contains(token)) << record.message.toStdString();
}

TEST_F(DirectorServerLifecycleTest, AChangedAddressRestartsWithANewToken)
{
    RunningDirectorServer rig(loop.main(), environment());
    ASSERT_TRUE(rig.start());
    // Built before the restart, because afterwards the rig holds the new token.
    const auto oldToken = PhoneRequestHeaders::withToken(rig.token);
    const QString firstToken = rig.token;

    address = QStringLiteral("10.0.0.7");
    ASSERT_TRUE(rig.start());
    // The three reports are the first link, its withdrawal without a reason, and the link for
    // 10.0.0.7.
    ASSERT_EQ(rig.links.size(), 3u);
    EXPECT_EQ(rig.links.at(1), (Link{std::nullopt, std::nullopt}));
    EXPECT_EQ(rig.links.at(2), (Link{linkOf(rig), std::nullopt}));
    EXPECT_TRUE(rig.host.startsWith("10.0.0.7:"));
    EXPECT_NE(rig.token, firstToken);
    // The earlier link no longer works.
    EXPECT_EQ(rig.status("GET", "/api/status", {}, oldToken), "403 Forbidden");
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");

    // Without a LAN address the running server stops and says why.
    address.reset();
    rig.server->start();
    EXPECT_EQ(rig.links.back(), (Link{std::nullopt, noLan}));
    EXPECT_TRUE(rig.server->host().isEmpty());
    EXPECT_TRUE(rig.server->token().isEmpty());
    // The rig still holds the last port, so a refused connection shows that the listener has
    // closed.
    EXPECT_FALSE(LoopbackClient(rig.port).isConnected());
}

TEST_F(DirectorServerLifecycleTest, StopsOnRequestAndStartsAgain)
{
    RunningDirectorServer rig(loop.main(), environment());
    ASSERT_TRUE(rig.start());
    const quint16 port = rig.port;
    rig.server->stop();
    EXPECT_EQ(rig.links.back(), (Link{std::nullopt, std::nullopt}));
    EXPECT_FALSE(rig.server->boundAddress());
    EXPECT_FALSE(LoopbackClient(port).isConnected());
    // The callbacks stay: a new start publishes a new link.
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.links.size(), 3u);
    EXPECT_EQ(rig.status("GET", "/api/status"), "200 OK");
}

TEST_F(DirectorServerLifecycleTest, ExpiresTwoHoursAfterItBecameReady)
{
    RunningDirectorServer rig(loop.main(), environment());
    ASSERT_TRUE(rig.start());
    const QString token = rig.token;
    const quint16 port = rig.port;
    // 7199.9 s is just short of two hours; the 0.1 s that follows reaches 7200 s exactly.
    loop.runFor(7199.9);
    EXPECT_EQ(rig.server->token(), token);
    loop.runFor(0.1);
    EXPECT_EQ(rig.links.back(), (Link{std::nullopt, QStringLiteral("本场导播会话已到期。")}));
    EXPECT_TRUE(rig.server->token().isEmpty());
    EXPECT_FALSE(LoopbackClient(port).isConnected());

    ASSERT_TRUE(rig.start());
    EXPECT_NE(rig.token, token);
    // The next session has its own two hours.
    loop.runFor(7199.0);
    // The clock is now about 14399 s past the first start, so a deadline still counted from there
    // would have ended this session.
    EXPECT_FALSE(rig.server->token().isEmpty());
}

TEST_F(DirectorServerLifecycleTest, FailuresToStart)
{
    const Link pageMissing{std::nullopt, QStringLiteral("手机导播页面加载失败，请重新安装 App。")};
    DirectorServerEnvironment withoutPage = environment();
    withoutPage.pagePath = QStringLiteral(":/no-such-page.html");
    RunningDirectorServer noPage(loop.main(), withoutPage);
    EXPECT_FALSE(noPage.server->isPageLoaded());
    // Each failed start reports its reason again, unlike a repeated start of a running server.
    noPage.server->start();
    noPage.server->start();
    EXPECT_EQ(noPage.links, std::vector<Link>({pageMissing, pageMissing}));
    EXPECT_TRUE(noPage.server->token().isEmpty());

    address.reset();
    RunningDirectorServer offline(loop.main(), environment());
    offline.server->start();
    EXPECT_EQ(offline.links, std::vector<Link>({{std::nullopt, noLan}}));

    // An address this machine does not have cannot be listened on.
    address = QStringLiteral("192.168.1.20");
    DirectorServerEnvironment elsewhere = environment();
    // This address belongs to a range reserved for documentation. The LAN address was restored
    // first, so the failure comes from listening and not from a missing network.
    elsewhere.listenAddress = QHostAddress(QStringLiteral("192.0.2.1"));
    RunningDirectorServer unbound(loop.main(), elsewhere);
    unbound.server->start();
    EXPECT_EQ(unbound.links,
              std::vector<Link>({{std::nullopt, QStringLiteral("手机导播台启动失败，请检查电脑网络后重试。")}}));
    EXPECT_FALSE(unbound.server->boundAddress());
}

} // namespace
