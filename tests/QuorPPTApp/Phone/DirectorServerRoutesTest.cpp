/*
 * Tests the phone-facing director server at two levels. The fixture tests send requests to a
 * running server and record what its callbacks deliver in one ordered list, while the function
 * tests call DirectorServer::route and acknowledge directly and read the command from the result.
 * Both cover who may ask, which commands pass and how often, and how the newest cue moves on from
 * received. Time advances by the waits a test asks for, so the order of waits and requests decides
 * each outcome.
 */
#include "support/Http/RunningDirectorServer.h"
#include "support/Time/VirtualTime.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The routes as a phone meets them: a real server on loopback, raw requests, and the
// server's clock in virtual time, so the pace limits and the cue windows are exact.
namespace {

using Headers = RunningDirectorServer::Headers;

// Builds the whole response head, so a raw comparison also pins the order of the headers and the
// blank line before the body. The length counts bytes, not characters: 年度复盘 adds twelve to a UTF-8
// body.
QByteArray head(const char *status, const char *type, qsizetype length)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
           + QByteArray::number(length)
           + "\r\nCache-Control: no-store\r\nConnection: close\r\nReferrer-Policy: no-referrer\r\n"
             "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: default-src 'none'; script-src "
             "'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
             "base-uri 'none'; form-action 'none'\r\n\r\n";
}

// Has no status key: the server adds that one itself. The connection value "ready" is what lets a
// cue through, so the cue delivery tests start from this object.
QJsonObject readyGlasses()
{
    return {{"connection", "ready"}, {"page", 3}, {"total", 12}, {"blank", false}, {"title", "年度复盘"}};
}

// The callbacks write into calls in order of arrival, as text such as "nav goto 5". Comparing the
// whole list therefore also proves that refused requests reached no callback.
class DirectorServerRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.server->onControl = [this](const QString &kind, qint64 value) {
            calls.append(QStringLiteral("control %1 %2").arg(kind).arg(value));
        };
        rig.server->onNav = [this](const QString &action, qint64 page) {
            calls.append(QStringLiteral("nav %1 %2").arg(action).arg(page));
        };
        rig.server->onCue = [this](const QString &id, const QString &text) {
            // The id differs from cue to cue, so it goes in a list of its own for later
            // acknowledgements, and calls keeps text that a test can predict.
            cueIds.append(id);
            calls.append(QStringLiteral("cue ") + text);
        };
        // A fatal failure here makes gtest skip the test body, so no test talks to a server that
        // did not start.
        ASSERT_TRUE(rig.start());
    }

    void withSnapshot(QJsonObject state)
    {
        // The state is captured by value, so a test changes it by calling withSnapshot again. The
        // count in snapshotCalls runs on across such replacements.
        rig.server->snapshot = [this, state] {
            ++snapshotCalls;
            return state;
        };
    }

    QByteArray control(const QByteArray &json) { return rig.status("POST", "/api/control", json); }
    QByteArray nav(const QByteArray &json) { return rig.status("POST", "/api/nav", json); }
    QByteArray cue(const QString &text)
    {
        // The JSON writer escapes control characters, so a cue with NUL, ESC or line breaks still
        // arrives as valid JSON and it is the route's own cleaning that gets tested.
        return rig.status("POST", "/api/cue", QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact));
    }
    QJsonObject status()
    {
        // Asks over HTTP because the reported status can differ from the stored one: an overdue
        // cue is stored as "received" but reported as "unconfirmed".
        return QJsonDocument::fromJson(rig.send("GET", "/api/status").body).object();
    }
    QString cueStatus() { return status().value("status").toString(); }

    // Must stay above rig, which is built from this loop and has to be destroyed before it.
    VirtualTimeLoop loop;
    RunningDirectorServer rig{loop.main()};
    QStringList calls;
    QStringList cueIds;
    int snapshotCalls = 0;
};

TEST_F(DirectorServerRoutesTest, PageAndStatusByteForByte)
{
    QFile page(":/director.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    ASSERT_FALSE(html.isEmpty());
    // The page needs no token: it carries none, and takes it from its own address.
    EXPECT_EQ(rig.send("GET", "/", {}, Headers::withoutToken()).raw, head("200 OK", "text/html; charset=utf-8", html.size()) + html);

    withSnapshot(readyGlasses());
    // QJsonObject sorts its keys, so the compact form is fixed whatever order readyGlasses uses.
    // The empty status means that no cue has been sent.
    const QByteArray body = R"({"blank":false,"connection":"ready","page":3,"status":"","title":"年度复盘","total":12})";
    EXPECT_EQ(rig.send("GET", "/api/status").raw, head("200 OK", "application/json", body.size()) + body);
    EXPECT_EQ(rig.send("GET", "/api/status", {}, Headers::withoutToken()).raw, head("403 Forbidden", "application/json", 2) + "{}");
    EXPECT_EQ(rig.send("POST", "/api/control", R"({"kind":"blank"})").raw,
              head("202 Accepted", "application/json", 2) + "{}");
    // The status request with the token and the control command count. The page was served before
    // this provider was set, and the 403 was given without asking it.
    EXPECT_EQ(snapshotCalls, 2); // once per request past the token check
}

// The rows also fix which refusal wins. Without the token an unknown path gives 403, and 404
// appears only once the token is there, so the answer does not tell a stranger which paths exist.
// The exemption from the token covers GET of the page, not a POST to the same path.
TEST_F(DirectorServerRoutesTest, GuardsAndRoutes)
{
    const QByteArray published = rig.host.toLatin1();
    const QByteArray local = "127.0.0.1:" + QByteArray::number(rig.port);
    const QByteArray withHost = "GET / HTTP/1.1\r\nHost: ";
    // Needed by the raw request with the lower-case method: without the token it would get 403 and
    // say nothing about how the method is matched.
    const QByteArray tokenLine = "X-Quor-Director: " + rig.token.toLatin1() + "\r\n";
    const struct
    {
        const char *what;
        QByteArray request;
        QByteArray status;
    } rows[] = {
        {"the page by its loopback address", withHost + local + "\r\n\r\n", "403 Forbidden"},
        {"the page without a Host", "GET / HTTP/1.1\r\n\r\n", "403 Forbidden"},
        {"the page with more after the port", "GET / HTTP/1.1\r\nHost: 192.168.1.20:" + QByteArray::number(rig.port) + "X\r\n\r\n",
         "403 Forbidden"},
        {"the page from another site", withHost + published + "\r\nOrigin: http://evil.example\r\n\r\n", "403 Forbidden"},
        {"the page from its own origin", withHost + published + "\r\nOrigin: http://" + published + "\r\n\r\n", "200 OK"},
        {"a Host written with a space before the colon", "GET / HTTP/1.1\r\nHost : " + published + "\r\n\r\n",
         "403 Forbidden"},
        {"the page with a query", rig.request("GET", "/?x=1"), "404 Not Found"},
        {"the page's path by POST, without the token", rig.request("POST", "/", {}, Headers::withoutToken()), "403 Forbidden"},
        {"the page's path by POST", rig.request("POST", "/", "{}"), "404 Not Found"},
        {"status with a wrong token", rig.request("GET", "/api/status", {}, Headers::withToken(QString(32, u'a'))),
         "403 Forbidden"},
        {"status with the token", rig.request("GET", "/api/status"), "200 OK"},
        {"status by POST", rig.request("POST", "/api/status", "{}"), "404 Not Found"},
        {"status with a query", rig.request("GET", "/api/status?x"), "404 Not Found"},
        {"status in other letters", rig.request("GET", "/API/status"), "404 Not Found"},
        {"control by GET", rig.request("GET", "/api/control"), "404 Not Found"},
        {"an unknown path without the token", rig.request("GET", "/favicon.ico", {}, Headers::withoutToken()), "403 Forbidden"},
        {"an unknown path", rig.request("GET", "/favicon.ico"), "404 Not Found"},
        {"a method in lower case", "get / HTTP/1.1\r\nHost: " + published + "\r\n" + tokenLine + "\r\n", "404 Not Found"},
        {"a POST without an Origin", rig.request("POST", "/api/control", R"({"kind":"blank"})", Headers::withoutOrigin()),
         "400 Bad Request"},
        {"a POST with a charset", rig.request("POST", "/api/control", R"({"kind":"blank"})", Headers::withContentType("application/json; charset=utf-8")),
         "400 Bad Request"},
        {"a POST without a content type", rig.request("POST", "/api/nav", R"({"action":"next"})", Headers::withContentType({})),
         "400 Bad Request"},
        {"a POST that is no payload", rig.request("POST", "/api/nav", R"({"page":3})"), "400 Bad Request"},
        {"a cue that is no payload", rig.request("POST", "/api/cue", R"({"text":7})"), "400 Bad Request"},
    };
    // mid(9) drops the nine characters of "HTTP/1.1 " and leaves, for example, "403 Forbidden".
    for (const auto &row : rows)
        EXPECT_EQ(rig.exchange(row.request).statusLine.mid(9), row.status) << row.what;
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
}

// An absent or null value arrives as 0, and a page sent with prev is dropped, so page 9 becomes
// "nav prev 0". An unknown control kind is passed on, unlike an unknown nav action, which gets
// 422. The last wait shows that goto passes 0.3 s after the previous command, where next is still
// refused at 0.34 s.
TEST_F(DirectorServerRoutesTest, CommandsReachTheCoordinatorLowercased)
{
    EXPECT_EQ(control(R"({"kind":"Blank"})"), "202 Accepted");
    loop.runFor(0.3);
    EXPECT_EQ(control(R"({"kind":"volume","value":40})"), "202 Accepted");
    loop.runFor(0.3);
    EXPECT_EQ(control(R"({"kind":"sparkle","value":null})"), "202 Accepted");
    loop.runFor(0.35);
    EXPECT_EQ(nav(R"({"action":"NEXT"})"), "202 Accepted");
    loop.runFor(0.35);
    EXPECT_EQ(nav(R"({"action":"prev","page":9})"), "202 Accepted");
    loop.runFor(0.3);
    EXPECT_EQ(nav(R"({"action":"goto","page":999})"), "202 Accepted");
    EXPECT_EQ(calls, QStringList({"control blank 0", "control volume 40", "control sparkle 0", "nav next 0",
                                  "nav prev 0", "nav goto 999"}));
}

// Nav and control share one pace, measured from the last accepted command. On the test's clock
// goto passes at 0 s, next is refused at 0.34 s and passes at 0.35 s, blank is refused at 0.55 s
// and passes at 0.65 s, and script passes at 0.95 s.
TEST_F(DirectorServerRoutesTest, PaceAndValueLimits)
{
    EXPECT_EQ(nav(R"({"action":"goto","page":5})"), "202 Accepted");
    // The value is checked before the pace.
    EXPECT_EQ(nav(R"({"action":"goto","page":0})"), "422 Unprocessable Content");
    // One past 999, the highest page that the test above sees accepted.
    EXPECT_EQ(nav(R"({"action":"goto","page":1000})"), "422 Unprocessable Content");
    EXPECT_EQ(nav(R"({"action":"goto"})"), "422 Unprocessable Content");
    EXPECT_EQ(nav(R"({"action":"first"})"), "422 Unprocessable Content");
    EXPECT_EQ(control(R"({"kind":"blank"})"), "429 Too Many Requests");
    loop.runFor(0.34);
    EXPECT_EQ(nav(R"({"action":"next"})"), "429 Too Many Requests");
    loop.runFor(0.01);
    EXPECT_EQ(nav(R"({"action":"next"})"), "202 Accepted");
    loop.runFor(0.2);
    // A refused command does not move the pace.
    EXPECT_EQ(control(R"({"kind":"blank"})"), "429 Too Many Requests");
    // Now 0.3 s after the accepted next. Had the refusal just before counted, only 0.1 s would
    // have passed and blank would be refused again.
    loop.runFor(0.1);
    EXPECT_EQ(control(R"({"kind":"blank"})"), "202 Accepted");
    loop.runFor(0.3);
    EXPECT_EQ(control(R"({"kind":"script"})"), "202 Accepted");
    EXPECT_EQ(calls, QStringList({"nav goto 5", "nav next 0", "control blank 0", "control script 0"}));
}

TEST_F(DirectorServerRoutesTest, CuesNeedGlassesThatConfirmThem)
{
    // Without a provider the glasses count as offline.
    const QByteArray offline = R"({"connection":"offline","page":0,"status":"","total":0})";
    EXPECT_EQ(rig.send("GET", "/api/status").body, offline);
    EXPECT_EQ(cue("语速放慢"), "409 Conflict");

    withSnapshot({{"connection", "upgrade"}});
    EXPECT_EQ(cue("语速放慢"), "409 Conflict");
    // An empty cue is a withdrawal, and it needs ready glasses just as a text does.
    EXPECT_EQ(cue(""), "409 Conflict");
    // A connection that is not a string counts as not ready.
    withSnapshot({{"connection", true}});
    EXPECT_EQ(cue("语速放慢"), "409 Conflict");

    withSnapshot(readyGlasses());
    const QString thirty = QString(30, QChar(u'讲'));
    // The limit is on UTF-8 bytes, at three for each 讲. This refusal must not start the cue pace,
    // or the next cue, sent at the same instant, would get 429.
    EXPECT_EQ(cue(thirty + u'讲'), "422 Unprocessable Content"); // 93 bytes
    EXPECT_EQ(cue(thirty), "202 Accepted");                        // 90 bytes
    EXPECT_EQ(cue("too soon"), "429 Too Many Requests");
    loop.runFor(1.0);
    // The run of four line break characters collapses into a single space.
    EXPECT_EQ(cue("语速\r\n\r\n放慢"), "202 Accepted");
    EXPECT_EQ(calls, QStringList({"cue " + thirty, "cue 语速 放慢"}));
    ASSERT_EQ(cueIds.size(), 2);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(cueIds.at(0)).hasMatch()) << cueIds.at(0).toStdString();
    EXPECT_NE(cueIds.at(0), cueIds.at(1));
    ASSERT_TRUE(rig.server->latest);
    // The id given to onCue is the one kept in latest, so an acknowledgement can be matched to the
    // cue.
    EXPECT_EQ(rig.server->latest->id, cueIds.at(1));
    EXPECT_FALSE(rig.server->latest->clears);
    EXPECT_EQ(cueStatus(), "received");

    // Control characters go before the length is counted: NUL, ESC and NEL take no room,
    // and a tab stands as a space.
    loop.runFor(1.0);
    // Counted before cleaning, this would be 1 + 90 + 1 + 2 = 94 bytes and be refused; after
    // cleaning it is 90 and fits.
    EXPECT_EQ(cue(QChar(0) + thirty + QStringLiteral("\x1b\u0085")), "202 Accepted");
    loop.runFor(1.0);
    // Of the escape sequence only the ESC character goes; the printable "[2J" stays as text.
    EXPECT_EQ(cue(QStringLiteral("\x1b[2J语") + QChar(0) + QStringLiteral("速\t放慢")), "202 Accepted");
    EXPECT_EQ(calls.mid(2), QStringList({"cue " + thirty, "cue [2J语速 放慢"}));
}

// The cues follow one another on one server, each a second after the last so that the cue pace
// lets it through.
TEST_F(DirectorServerRoutesTest, CueDeliveryStates)
{
    withSnapshot(readyGlasses());

    // Displayed, and final: a later loss of the glasses changes nothing.
    ASSERT_EQ(cue("剩余 5 分钟"), "202 Accepted");
    QString otherId = cueIds.constLast();
    // Swapping the first digit between 0 and 1 keeps the id well formed but surely different, so
    // only the comparison can turn it away.
    otherId[0] = otherId[0] == u'0' ? u'1' : u'0';
    rig.server->acknowledge(otherId);
    EXPECT_EQ(cueStatus(), "received");
    rig.server->acknowledge(cueIds.constLast());
    EXPECT_EQ(cueStatus(), "displayed");
    rig.server->disconnected();
    EXPECT_EQ(cueStatus(), "displayed");

    // An empty cue withdraws the one shown: confirmed as cleared.
    loop.runFor(1.0);
    // Line breaks and spaces reduce to an empty text, which sets clears; the recorded entry is
    // then just "cue " with nothing after it.
    ASSERT_EQ(cue(" \r\n "), "202 Accepted");
    EXPECT_EQ(calls.constLast(), "cue ");
    EXPECT_TRUE(rig.server->latest->clears);
    rig.server->acknowledge(cueIds.constLast());
    EXPECT_EQ(cueStatus(), "cleared");

    // Lost glasses fail a cue on its way; a late confirmation cannot revive it.
    loop.runFor(1.0);
    ASSERT_EQ(cue("准备互动"), "202 Accepted");
    rig.server->disconnected();
    rig.server->acknowledge(cueIds.constLast());
    EXPECT_EQ(cueStatus(), "failed");

    // The coordinator marks a cue whose glasses write failed.
    loop.runFor(1.0);
    ASSERT_EQ(cue("直接总结"), "202 Accepted");
    rig.server->latest->status = "failed";
    EXPECT_EQ(cueStatus(), "failed");

    // A confirmation of an earlier cue after a newer one was accepted changes nothing.
    loop.runFor(1.0);
    ASSERT_EQ(cue("再讲一页"), "202 Accepted");
    // Takes the last id but one, that of the cue before the newest.
    rig.server->acknowledge(cueIds.at(cueIds.size() - 2));
    EXPECT_EQ(rig.server->latest->status, "received");

    // A stop forgets the cue.
    rig.server->stop();
    EXPECT_FALSE(rig.server->latest);
}

// "unconfirmed" is worked out when the status is read, once more than 4 s have passed, and the
// stored status stays "received". acknowledge checks the age on its own, up to 13 s, so a cue
// already reported as unconfirmed can still become displayed.
TEST_F(DirectorServerRoutesTest, UnconfirmedAfterFourSecondsAndLateAfterThirteen)
{
    withSnapshot(readyGlasses());
    ASSERT_EQ(cue("语速放慢"), "202 Accepted");
    loop.runFor(4.0);
    EXPECT_EQ(cueStatus(), "received");
    loop.runFor(0.01);
    EXPECT_EQ(cueStatus(), "unconfirmed");
    // Brings the cue's age to 4.0 + 0.01 + 9.49 = 13.5 s.
    loop.runFor(9.49);
    rig.server->acknowledge(cueIds.constLast());
    EXPECT_EQ(rig.server->latest->status, "received"); // 13.5 s: too late
    EXPECT_EQ(cueStatus(), "unconfirmed");

    loop.runFor(1.0);
    ASSERT_EQ(cue("直接总结"), "202 Accepted");
    loop.runFor(13.0);
    EXPECT_EQ(cueStatus(), "unconfirmed");
    rig.server->acknowledge(cueIds.constLast()); // 13 s: still in time
    EXPECT_EQ(cueStatus(), "displayed");
}

// The routes without a socket, as a fuzzer reaches them: a request, what the route reads
// and what the routes keep; the command comes back instead of a callback.
DirectorRequest phoneRequest(const QString &method, const QString &path, const QByteArray &body, const QString &token)
{
    // The host, and the origin of a POST, must match the address in the RouteContext below, or the
    // request is refused before it reaches the rule under test.
    DirectorRequest request{method, path, {{"host", "192.168.1.20:5000"}}, body};
    if (!token.isEmpty())
        request.headers.insert("x-quor-director", token);
    if (method == "POST") {
        request.headers.insert("origin", "http://192.168.1.20:5000");
        request.headers.insert("content-type", "application/json");
    }
    return request;
}

TEST(DirectorServerRouteFunctions, RouteARequestAlone)
{
    const QString token(32, u'a');
    const TimePoint start{};
    // The id source is a lambda with a fixed answer, so the expected CueCommand can be written out
    // in full.
    DirectorServer::RouteContext context{
        "192.168.1.20:5000", token, "<!doctype html>", start, [] { return readyGlasses(); },
        [] { return QStringLiteral("0a1b2c3d"); }};
    // Carries the pace and the newest cue from one call to the next, so the whole test must pass
    // this same object.
    DirectorServer::RouteState state;
    using Command = DirectorServer::Command;

    // Without the token nothing under /api/ is served, and nothing is kept.
    for (const char *path : {"/api/status", "/api/control", "/api/nav", "/api/cue"}) {
        for (const char *method : {"GET", "POST"}) {
            const auto routed = DirectorServer::route(phoneRequest(method, path, R"({"kind":"blank"})", {}), context, state);
            EXPECT_EQ(routed.reply, DirectorServer::Reply{"403 Forbidden"}) << method << ' ' << path;
            EXPECT_EQ(routed.command, Command{});
        }
    }
    EXPECT_FALSE(state.latest || state.lastNav);
    EXPECT_EQ(DirectorServer::route(phoneRequest("GET", "/", {}, {}), context, state).reply.body, "<!doctype html>");

    const auto control = DirectorServer::route(phoneRequest("POST", "/api/control", R"({"kind":"Blank"})", token), context, state);
    EXPECT_EQ(control.reply.status, "202 Accepted");
    EXPECT_EQ(control.command, Command(DirectorServer::ControlCommand{"blank", 0}));
    // A control command sets lastNav too, which is how it shares the pace with nav.
    EXPECT_EQ(state.lastNav, start);
    context.now = start + seconds(0.35);
    EXPECT_EQ(DirectorServer::route(phoneRequest("POST", "/api/nav", R"({"action":"next"})", token), context, state).command,
              Command(DirectorServer::NavCommand{"next", 0}));
    // Passes at the same instant as the next command before it, since cues have a pace of their
    // own.
    const auto cue = DirectorServer::route(phoneRequest("POST", "/api/cue", R"({"text":"语速放慢"})", token), context, state);
    EXPECT_EQ(cue.command, Command(DirectorServer::CueCommand{"0a1b2c3d", "语速放慢"}));
    ASSERT_TRUE(state.latest);
    EXPECT_EQ(state.latest->created, context.now);
    const auto status = DirectorServer::route(phoneRequest("GET", "/api/status", {}, token), context, state);
    EXPECT_EQ(QJsonDocument::fromJson(status.reply.body).object().value("status").toString(), "received");
}

// Each row starts from a fresh received cue. Ids are compared with regard to case, so 0A1B2C3D
// does not match, and a wrong or late acknowledgement leaves the status alone instead of failing
// the cue. clears decides between "displayed" and "cleared".
TEST(DirectorServerRouteFunctions, AnAcknowledgementNamesTheCueExactlyAndInTime)
{
    const TimePoint sent{};
    const struct
    {
        const char *id;
        double after;
        bool clears;
        const char *status;
    } rows[] = {
        {"0a1b2c3d", 1.0, false, "displayed"}, {"0a1b2c3d", 1.0, true, "cleared"},
        {"0A1B2C3D", 1.0, false, "received"},  {"0a1b2c3e", 1.0, false, "received"},
        {"0a1b2c3d", 13.0, false, "displayed"}, {"0a1b2c3d", 13.5, false, "received"},
    };
    for (const auto &row : rows) {
        std::optional<DirectorServer::Submission> latest{{"0a1b2c3d", row.clears, sent, "received"}};
        DirectorServer::acknowledge(latest, row.id, sent + seconds(row.after));
        EXPECT_EQ(latest->status, row.status) << row.id << " after " << row.after;
    }
    // A cue that failed stays failed.
    std::optional<DirectorServer::Submission> failed{{"0a1b2c3d", false, sent, "failed"}};
    // Acknowledged at the instant of sending, so lateness cannot be what keeps the status
    // unchanged.
    DirectorServer::acknowledge(failed, "0a1b2c3d", sent);
    EXPECT_EQ(failed->status, "failed");
}

} // namespace
