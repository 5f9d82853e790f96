#include "Log.h"
#include "Wps/WpsObjectModelBridgeServer.h"
#include "support/Fixtures/WpsAddinHarness.h"
#include "support/Http/RunningWpsBridge.h"
#include "support/Time/VirtualTime.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <thread>

// The bridge as the add-on meets it: a real server on 127.0.0.1, spoken to in raw bytes.
namespace {

using Payload = WpsObjectModelBridge::WpsPagePayload;

QByteArray head(const char *status, const char *type, qsizetype length, bool nosniff = true, bool anyOrigin = true)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
        + QByteArray::number(length) + "\r\nCache-Control: no-store\r\n"
        + (nosniff ? "X-Content-Type-Options: nosniff\r\n" : "")
        + (anyOrigin ? "Access-Control-Allow-Origin: *\r\n" : "")
        + "Access-Control-Allow-Headers: X-Quor-Bridge-Token, Content-Type\r\n"
          "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nConnection: close\r\n\r\n";
}

const char *json = "application/json; charset=utf-8";
const char *xml = "application/xml; charset=utf-8";
const char *html = "text/html; charset=utf-8";
const char *javascript = "application/javascript; charset=utf-8";

class WpsObjectModelBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bridge.start()); }

    RunningWpsBridge bridge;
};

TEST_F(WpsObjectModelBridgeTest, RepliesByteForByte)
{
    const QByteArray manifest = WpsObjectModelBridge::manifestDocument().toUtf8();
    ASSERT_EQ(manifest.size(), 195); // Chinese text: bytes, not characters
    EXPECT_EQ(bridge.send("GET", "/manifest.xml", {}, {}, false).raw, head("200 OK", xml, 195) + manifest);
    EXPECT_EQ(bridge.send("OPTIONS", "/ribbon.xml", {}, {}, false).raw, head("204 No Content", "text/plain", 0));
    EXPECT_EQ(bridge.send("GET", "/api/wps-command", {}, {}, false).raw,
              head("403 Forbidden", json, 21) + R"({"error":"forbidden"})");
    EXPECT_EQ(bridge.send("GET", "/api/wps-command?since=0&client=wps-1").raw,
              head("200 OK", json, 27) + R"({"sequence":0,"command":""})");
    EXPECT_EQ(bridge.send("POST", "/api/wps-debug", "anything").raw, head("200 OK", json, 11) + R"({"ok":true})");
    EXPECT_EQ(bridge.send("GET", "/nothing", {}, {}, false).raw,
              head("404 Not Found", json, 21) + R"({"error":"not_found"})");
    EXPECT_EQ(exchange(bridge.port, "GET\r\n\r\n").raw, head("400 Bad Request", "text/plain", 11) + "Bad request");

    // What carries the token is readable by no other web origin.
    const QByteArray script = QString(WpsBridgeSecurity(bridge.port, bridge.token).renderBridgeJs()).toUtf8();
    EXPECT_EQ(bridge.send("GET", "/js/main.js", {}, {}, false).raw,
              head("200 OK", javascript, script.size(), true, false) + script);
    const HttpReply package = bridge.send("GET", "/package.zip", {}, {}, false);
    EXPECT_EQ(package.head, head("200 OK", "application/zip", package.body.size(), false, false));
    EXPECT_TRUE(package.body.startsWith("PK\x03\x04"));
}

TEST_F(WpsObjectModelBridgeTest, Routes)
{
    const QByteArray ribbon = WpsObjectModelBridge::ribbonDocument().toUtf8();
    const QByteArray index = WpsObjectModelBridge::indexPage().toUtf8();
    const QByteArray manifest = WpsObjectModelBridge::manifestDocument().toUtf8();
    const QByteArray script = QString(WpsBridgeSecurity(bridge.port, bridge.token).renderBridgeJs()).toUtf8();
    const QByteArray inlinePage = QString(WpsBridgeSecurity(bridge.port, bridge.token).renderBridgeHtml()).toUtf8();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(bridge.port) + "\r\n";
    const struct
    {
        QByteArray request;
        QByteArray status;
        const char *type;
        QByteArray body;
    } rows[] = {
        {bridge.request("GET", "/ribbon.xml", {}, {}, false), "200 OK", xml, ribbon},
        {bridge.request("GET", "//addon//ribbon.xml", {}, {}, false), "200 OK", xml, ribbon},
        {bridge.request("GET", "/addon/manifest.xml", {}, {}, false), "200 OK", xml, manifest},
        {bridge.request("GET", "?/manifest.xml", {}, {}, false), "200 OK", xml, manifest},
        {bridge.request("GET", "/", {}, {}, false), "200 OK", html, index},
        {bridge.request("GET", "/addon/", {}, {}, false), "200 OK", html, index},
        {bridge.request("GET", "/index.html?x=1", {}, {}, false), "200 OK", html, index},
        {bridge.request("GET", "/addon/index.html", {}, {}, false), "200 OK", html, index},
        {bridge.request("GET", "/addon", {}, {}, false), "404 Not Found", json, R"({"error":"not_found"})"},
        {bridge.request("GET", "/main.js", {}, {}, false), "200 OK", javascript, script},
        {bridge.request("GET", "/addon/js/main.js", {}, {}, false), "200 OK", javascript, script},
        {bridge.request("GET", "/addon/main.js", {}, {}, false), "200 OK", javascript, script},
        {bridge.request("GET", "/bridge.html", {}, {}, false), "200 OK", html, inlinePage},
        {bridge.request("POST", "/api/wps-script", "{}"), "200 OK", json, R"({"ok":true})"},
        {bridge.request("POST", "/api/wps-page", "{}", {}, false), "403 Forbidden", json, R"({"error":"forbidden"})"},
        {bridge.request("POST", "/addon/api/wps-page", "{}", {}, false), "403 Forbidden", json, R"({"error":"forbidden"})"},
        {bridge.request("OPTIONS", "/api/wps-page", {}, {}, false), "403 Forbidden", json, R"({"error":"forbidden"})"},
        {bridge.request("OPTIONS", "/api/wps-page"), "204 No Content", "text/plain", ""},
        {bridge.request("GET", "/api/wps-page"), "404 Not Found", json, R"({"error":"not_found"})"},
        {bridge.request("POST", "/manifest.xml", "{}"), "404 Not Found", json, R"({"error":"not_found"})"},
        {bridge.request("get", "/index.html", {}, {}, false), "404 Not Found", json, R"({"error":"not_found"})"},
        {bridge.request("DELETE", "/manifest.xml"), "404 Not Found", json, R"({"error":"not_found"})"},
        {bridge.request("GET", "/API/wps-command", {}, {}, false), "404 Not Found", json, R"({"error":"not_found"})"},
        // The checks: Host, Origin, and the token of this listener.
        {"GET /manifest.xml HTTP/1.1\r\nHost: localhost:" + QByteArray::number(bridge.port) + "\r\n\r\n",
         "403 Forbidden", json, R"({"error":"forbidden"})"},
        {"GET /manifest.xml HTTP/1.1\r\n\r\n", "403 Forbidden", json, R"({"error":"forbidden"})"},
        {bridge.request("GET", "/manifest.xml", {}, "Origin: https://evil.example\r\n", false), "403 Forbidden", json,
         R"({"error":"forbidden"})"},
        {bridge.request("GET", "/manifest.xml", {}, "Origin: null\r\n", false), "200 OK", xml, manifest},
        {"GET /api/wps-command HTTP/1.1\r\n" + host + "X-Quor-Bridge-Token: " + QByteArray(32, '0') + "\r\n\r\n",
         "403 Forbidden", json, R"({"error":"forbidden"})"},
        {"GET /api/wps-command HTTP/1.1\r\n" + host + "x-quor-bridge-token:   " + bridge.token.toLatin1() + " \r\n\r\n",
         "200 OK", json, R"({"sequence":0,"command":""})"},
        // Lines ended by LF alone: no header lines, so no Host.
        {"GET /manifest.xml HTTP/1.1\nHost: 127.0.0.1:" + QByteArray::number(bridge.port) + "\n\n", "403 Forbidden",
         json, R"({"error":"forbidden"})"},
        {"GET\r\n\r\n", "400 Bad Request", "text/plain", "Bad request"},
        {"   \r\n\r\n", "400 Bad Request", "text/plain", "Bad request"},
    };
    for (const auto &row : rows) {
        const HttpReply reply = exchange(bridge.port, row.request);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + row.status) << row.request.left(60).toStdString();
        EXPECT_EQ(reply.headers.value("content-type"), row.type) << row.request.left(60).toStdString();
        EXPECT_EQ(reply.headers.value("content-length"), QByteArray::number(row.body.size()));
        EXPECT_EQ(reply.body, row.body) << row.request.left(60).toStdString();
    }
    // The console log names each route's first request of a spell, path normalised; of what
    // no route takes and what the checks refused, the first of a spell too, with its status.
    EXPECT_TRUE(bridge.waitFor([&] { return bridge.logs.contains("HTTP OPTIONS /api/wps-page"); }));
    EXPECT_EQ(bridge.logs.count("HTTP GET /ribbon.xml"), 1);
    EXPECT_EQ(bridge.logs.count("HTTP OPTIONS /api/wps-page"), 1);
    EXPECT_EQ(bridge.logs.filter(" → 404"), QStringList{"HTTP GET /addon → 404"});
    EXPECT_EQ(bridge.logs.filter(" → 403"), QStringList{"HTTP POST /api/wps-page → 403"});
}

TEST_F(WpsObjectModelBridgeTest, CommandSlotKeepsTheLastCommand)
{
    const auto slot = [&] { return QJsonDocument::fromJson(bridge.send("GET", "/api/wps-command?since=9").body).object(); };
    EXPECT_EQ(slot(), (QJsonObject{{"sequence", 0}, {"command", ""}}));
    bridge.bridge->enqueueCommand("next");
    bridge.bridge->enqueueCommand("prev");
    ASSERT_TRUE(bridge.waitFor([&] { return slot()["sequence"].toInt() == 2; }));
    EXPECT_EQ(bridge.send("GET", "/api/wps-command").body, R"({"sequence":2,"command":"prev"})");
    // Whatever the command holds, the slot stays one JSON object.
    const QString odd = QString::fromUtf8("goto:\"3\"}\\\n页");
    bridge.bridge->enqueueCommand(odd);
    ASSERT_TRUE(bridge.waitFor([&] { return slot()["sequence"].toInt() == 3; }));
    EXPECT_EQ(slot()["command"].toString(), odd);
}

TEST_F(WpsObjectModelBridgeTest, PageReports)
{
    const QByteArray report = R"({"current":3,"total":12,"mode":"slideshow","blank":1,"file":"/Users/讲者/年会.pptx",)"
                              R"("bridgeVersion":"4.0.0.1","sentAt":1700000000000})";
    EXPECT_FALSE(bridge.bridge->lastBridgeReceivedAt());
    EXPECT_EQ(bridge.send("POST", "/api/wps-page", report).body, R"({"ok":true})");
    ASSERT_TRUE(bridge.waitFor([&] { return bridge.pages.size() == 1; }));
    EXPECT_EQ(bridge.pages[0], (Payload{3, 12, "slideshow", 1, QString::fromUtf8("/Users/讲者/年会.pptx")}));
    EXPECT_TRUE(bridge.bridge->lastBridgeReceivedAt());

    // Reports that do not decode go no further, and the add-on is told so.
    const QByteArray refused[] = {
        R"({"current":3,"total":12,"mode":"edit","blank":0})",
        R"({"current":"3","total":12,"mode":"edit","blank":0,"file":""})",
        R"({"current":3.5,"total":12,"mode":"edit","blank":0,"file":""})",
        R"({"current":70000,"total":12,"mode":"edit","blank":0,"file":""})",
        R"({"current":3,"total":-1,"mode":"edit","blank":0,"file":""})",
        R"({"current":3,"total":12,"mode":"edit","blank":true,"file":""})",
        R"({"current":3,"total":12,"mode":1,"blank":0,"file":""})",
        R"([3,12,"edit",0,""])",
        R"({"current":3,)",
        R"({"current":3,"total":100000,"mode":"edit","blank":0,"file":""})",
    };
    for (const QByteArray &body : refused) {
        const HttpReply reply = bridge.send("POST", "/api/wps-page", body);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 400 Bad Request") << body.toStdString();
        EXPECT_EQ(reply.body, R"({"error":"bad_report"})") << body.toStdString();
    }
    // The last report below decodes: every one before it has reached the main thread by then.
    EXPECT_EQ(bridge.send("POST", "/api/wps-page", R"({"current":65535,"total":0,"mode":"idle","blank":0,"file":""})").body,
              R"({"ok":true})");
    ASSERT_TRUE(bridge.waitFor([&] { return bridge.pages.size() == 2; }));
    EXPECT_EQ(bridge.pages[1], (Payload{65535, 0, "idle", 0, ""}));

    // How far the add-on has taken the command slot, when it says so in a form that reads.
    const struct
    {
        const char *sequence;
        std::optional<qint64> read;
    } sequences[] = {{"7", 7}, {"0", 0}, {"-1", std::nullopt}, {"2.5", std::nullopt}, {"\"7\"", std::nullopt}};
    for (const auto &row : sequences) {
        const QByteArray body = QByteArray(R"({"current":2,"total":5,"mode":"edit","blank":0,"file":"","commandSequence":)")
                                + row.sequence + "}";
        const size_t count = bridge.pages.size();
        bridge.send("POST", "/api/wps-page", body);
        ASSERT_TRUE(bridge.waitFor([&] { return bridge.pages.size() == count + 1; })) << row.sequence;
        EXPECT_EQ(bridge.pages.back(), (Payload{2, 5, "edit", 0, "", row.read})) << row.sequence;
    }
}

TEST_F(WpsObjectModelBridgeTest, PageReportSplitAcrossTwoWrites)
{
    const QByteArray body = R"({"current":4,"total":9,"mode":"edit","blank":0,"file":"/tmp/甲.pptx"})";
    const QByteArray whole = bridge.request("POST", "/api/wps-page", body);
    LoopbackClient client(bridge.port);
    ASSERT_TRUE(client.send(whole.left(whole.size() - body.size())));
    // The head alone is not the request: the bridge waits for the body it announced.
    EXPECT_TRUE(client.staysQuiet(150));
    ASSERT_TRUE(client.send(body.left(10)));
    EXPECT_TRUE(client.staysQuiet(50));
    ASSERT_TRUE(client.send(body.mid(10)));
    EXPECT_EQ(HttpReply::parse(client.readToEnd()).body, R"({"ok":true})");
    ASSERT_TRUE(bridge.waitFor([&] { return bridge.pages.size() == 1; }));
    EXPECT_EQ(bridge.pages[0], (Payload{4, 9, "edit", 0, QString::fromUtf8("/tmp/甲.pptx")}));
}

TEST_F(WpsObjectModelBridgeTest, RequestCutInsideACharacterGetsNoReply)
{
    // Half a character, then the end of the request.
    const QByteArray cut = bridge.request("POST", "/api/wps-page", "{\"file\":\"\xe9\xa1");
    EXPECT_EQ(exchange(bridge.port, cut).raw, QByteArray());

    // At the 65,536-byte limit: the last byte read begins a three-byte character.
    const QByteArray start = bridge.request("POST", "/api/wps-page", QByteArray(70000, 'a'));
    const QByteArray headPart = start.left(start.indexOf("\r\n\r\n") + 4);
    const qsizetype filler = WpsObjectModelBridge::maxRequestBytes - headPart.size() - 1;
    LoopbackClient client(bridge.port);
    client.send(headPart + QByteArray(filler, 'a') + QByteArray("页").repeated(1500));
    EXPECT_EQ(client.readToEnd(), QByteArray());

    // The same length cut between characters is read and answered (it is no report).
    LoopbackClient whole(bridge.port);
    whole.send(headPart + QByteArray(filler + 1, 'a') + QByteArray("页").repeated(1500));
    EXPECT_EQ(HttpReply::parse(whole.readToEnd()).body, R"({"error":"bad_report"})");
}

TEST_F(WpsObjectModelBridgeTest, AddinScriptTurnsSlidesThroughTheBridge)
{
    // The add-on as WPS would load it from the bridge, in a running slide show.
    const QByteArray script = bridge.send("GET", "/main.js", {}, {}, false).body;
    bridge.bridge->onPageReceived = [&](const Payload &page) {
        if (bridge.pages.empty() || bridge.pages.back().current != page.current) {
            if (page.current == 1)
                bridge.bridge->enqueueCommand("next");
            else if (page.current == 2)
                bridge.bridge->enqueueCommand("goto:5");
        }
        bridge.pages.push_back(page);
    };
    const QJsonObject scenario{
        {"deck", QJsonObject{{"slides", 8}, {"file", "/Users/a/deck.pptx"}, {"show", QJsonObject{{"position", 1}, {"state", 1}}}}},
        {"bridge", QStringLiteral("http://127.0.0.1:%1").arg(bridge.port)},
        {"stopWhenReported", 5},
        {"seconds", 60},
        {"realTimeScale", 0.05},
    };
    const auto results = runWpsAddinHarness(QString::fromUtf8(script), {scenario});
    ASSERT_TRUE(results.has_value());
    const QJsonObject result = results->at(0).toObject();

    const QJsonArray calls = result["calls"].toArray();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0]["name"].toString(), "Next");
    EXPECT_EQ(calls[1]["name"].toString(), "GotoSlide");
    EXPECT_EQ(calls[1]["arg"].toInt(), 5);
    for (const QJsonValue &request : result["requests"].toArray())
        EXPECT_EQ(request["status"].toInt(), 200) << request["url"].toString().toStdString();

    ASSERT_TRUE(bridge.waitFor([&] { return !bridge.pages.empty() && bridge.pages.back().current == 5; }));
    std::vector<qint64> seen;
    for (const Payload &page : bridge.pages)
        if (seen.empty() || seen.back() != page.current)
            seen.push_back(page.current);
    EXPECT_EQ(seen, (std::vector<qint64>{1, 2, 5}));
    // Read after the add-on ran the second command, and saying so.
    EXPECT_EQ(bridge.pages.back(), (Payload{5, 8, "slideshow", 0, "/Users/a/deck.pptx", 2}));
    EXPECT_TRUE(bridge.logs.contains("HTTP POST /api/wps-page"));
    EXPECT_TRUE(bridge.logs.contains("HTTP GET /api/wps-command"));
}

TEST_F(WpsObjectModelBridgeTest, TheAddinReportsOnlyWhatItCouldRead)
{
    const QByteArray script = bridge.send("GET", "/main.js", {}, {}, false).body;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(bridge.port);
    const auto deck = [&](const char *file, QJsonObject fields) {
        fields["file"] = file;
        if (!fields.contains("slides"))
            fields["slides"] = 8;
        return QJsonObject{{"deck", fields}, {"bridge", base}, {"seconds", 2.1}};
    };
    const QJsonObject show{{"position", 3}, {"state", 1}};
    const QJsonArray twoShows{QJsonObject{{"position", 25}, {"state", 1}, {"active", false}},
                              QJsonObject{{"position", 4}, {"state", 1}, {"active", true}}};
    const QJsonArray scenarios{
        deck("/a.pptx", QJsonObject{{"show", show}, {"throws", QJsonArray{"Position"}}}),
        deck("/b.pptx", QJsonObject{{"show", show}, {"throws", QJsonArray{"Count"}}}),
        deck("/c.pptx", QJsonObject{{"shows", twoShows}}),
        deck("/d.pptx", QJsonObject{{"current", 5}, {"odd", QJsonObject{{"FullName", "throwingString"}}}, {"name", "d.pptx"}}),
        deck("/e.pptx", QJsonObject{{"slides", 100000}}),
    };
    const auto results = runWpsAddinHarness(QString::fromUtf8(script), scenarios);
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), scenarios.size());
    // Every report taken as it was sent, but the count the bridge cannot take; a second a
    // report, five while a show is known to run.
    // No command was queued, so every report says the slot was taken up to 0.
    const std::vector<std::pair<Payload, qsizetype>> expected{{{0, 8, "unknown", 0, "/a.pptx", 0}, 3},
                                                              {{0, 8, "unknown", 0, "/b.pptx", 0}, 3},
                                                              {{4, 8, "slideshow", 0, "/c.pptx", 0}, 11},
                                                              {{5, 8, "edit", 0, "d.pptx", 0}, 3}};
    ASSERT_TRUE(bridge.waitFor([&] { return bridge.pages.size() == 20; })) << bridge.pages.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &[page, reports] = expected[i];
        EXPECT_EQ(std::count(bridge.pages.cbegin(), bridge.pages.cend(), page), reports) << i;
        const QJsonArray sent = addinRequests(results->at(static_cast<qsizetype>(i)).toObject(), "POST", "/api/wps-page");
        EXPECT_EQ(sent.size(), reports) << i;
        for (const QJsonValue &report : sent)
            EXPECT_EQ(report["status"].toInt(), 200) << i;
    }
    const QJsonArray refused = addinRequests(results->at(4).toObject(), "POST", "/api/wps-page");
    EXPECT_EQ(refused.size(), 3);
    for (const QJsonValue &report : refused) {
        EXPECT_EQ(report["status"].toInt(), 400);
        EXPECT_EQ(report["response"].toString(), R"({"error":"bad_report"})");
    }
}

TEST_F(WpsObjectModelBridgeTest, AnAddinNeverRunsACommandQueuedBeforeItLoaded)
{
    const QByteArray script = bridge.send("GET", "/main.js", {}, {}, false).body;
    // Asked while no add-on was there to take it; then WPS loads the add-on.
    bridge.bridge->enqueueCommand("goto:7");
    // Once it has reported a few times, and polled as often, a command it should take.
    bridge.bridge->onPageReceived = [&](const Payload &page) {
        bridge.pages.push_back(page);
        if (bridge.pages.size() == 3)
            bridge.bridge->enqueueCommand("next");
    };
    const QJsonObject scenario{
        {"deck", QJsonObject{{"slides", 8}, {"file", "/Users/a/deck.pptx"}, {"show", QJsonObject{{"position", 1}, {"state", 1}}}}},
        {"bridge", QStringLiteral("http://127.0.0.1:%1").arg(bridge.port)},
        {"stopWhenReported", 2},
        {"seconds", 60},
        {"realTimeScale", 0.05},
    };
    const auto results = runWpsAddinHarness(QString::fromUtf8(script), {scenario});
    ASSERT_TRUE(results.has_value());
    const QJsonArray calls = results->at(0).toObject()["calls"].toArray();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0]["name"].toString(), "Next");
}

TEST(WpsObjectModelBridgeListenerTest, FallsBackOnceToAnotherPort)
{
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));

    RunningWpsBridge fallback;
    ASSERT_TRUE(fallback.start(busy.serverPort(), true));
    EXPECT_NE(fallback.port, busy.serverPort());
    EXPECT_EQ(fallback.bridge->listeningPort(), fallback.port);

    std::mutex lock;
    QStringList errors;
    Log::setObserver([&](const Log::Record &record) {
        std::lock_guard guard(lock);
        if (record.level == Log::Level::error && record.category == "WPSBridge")
            errors.append(record.message);
    });
    RunningWpsBridge none;
    none.bridge->startListener(busy.serverPort(), false);
    EXPECT_TRUE(none.waitFor([&] {
        std::lock_guard guard(lock);
        return !errors.isEmpty();
    }));
    Log::setObserver({});
    EXPECT_TRUE(errors.value(0).startsWith("WPS bridge failed to start: ")) << errors.value(0).toStdString();
    EXPECT_FALSE(none.bridge->listeningPort());
    EXPECT_TRUE(none.logs.isEmpty());
}

TEST(WpsObjectModelBridgeListenerTest, FreshTokenForEveryListenerAndNeverLogged)
{
    std::mutex lock;
    QStringList lines;
    Log::setObserver([&](const Log::Record &record) {
        std::lock_guard guard(lock);
        lines.append(record.message);
    });
    RunningWpsBridge first;
    RunningWpsBridge second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    EXPECT_NE(first.token, second.token);
    second.token = first.token;
    EXPECT_EQ(second.send("GET", "/api/wps-command").statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(first.send("GET", "/api/wps-command").statusLine, "HTTP/1.1 200 OK");
    first.send("GET", "/package.zip");
    Log::setObserver({});
    std::lock_guard guard(lock);
    EXPECT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(first.token) || line.contains(second.token)) << line.toStdString();
}

TEST(WpsObjectModelBridgeListenerTest, RequestDeadline)
{
    WpsBridgeEnvironment environment;
    environment.requestDeadline = 0.3;
    RunningWpsBridge bridge(environment);
    ASSERT_TRUE(bridge.start());

    // A head that never ends is taken as it stands when the time is up, and not before: the
    // time starts when the bridge takes the connection, which is after the client began it.
    QElapsedTimer sinceConnecting;
    sinceConnecting.start();
    LoopbackClient slow(bridge.port);
    slow.send("GET /manifest.xml HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(bridge.port) + "\r\n");
    EXPECT_EQ(HttpReply::parse(slow.readToEnd()).statusLine, "HTTP/1.1 200 OK");
    EXPECT_GE(sinceConnecting.elapsed(), 299); // the deadline's milliseconds, less rounding

    // A connection that says nothing is closed without a word.
    LoopbackClient silent(bridge.port);
    EXPECT_EQ(silent.readToEnd(), QByteArray());

    // After the listener is cancelled nothing answers.
    bridge.bridge->cancelListener();
    EXPECT_TRUE(bridge.waitFor([&] { return !bridge.bridge->listeningPort(); }));
    EXPECT_FALSE(LoopbackClient(bridge.port).isConnected());
}

TEST(WpsObjectModelBridgeListenerTest, HoldsSixteenConnectionsAndTheOldestGivesWay)
{
    WpsBridgeEnvironment environment;
    environment.requestDeadline = 60; // nothing here ends by its deadline
    RunningWpsBridge bridge(environment);
    ASSERT_TRUE(bridge.start());

    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 94; ++i) {
        idle.push_back(std::make_unique<LoopbackClient>(bridge.port));
        ASSERT_TRUE(idle.back()->isConnected());
    }
    // Taken after them all: by its answer every one of them has been taken in.
    EXPECT_EQ(bridge.send("GET", "/api/wps-command").statusLine, "HTTP/1.1 200 OK");
    std::vector<int> open;
    for (int i = 0; i < static_cast<int>(idle.size()); ++i) {
        if (idle[i]->staysQuiet(0))
            open.push_back(i);
    }
    // The request took the place of one more: the newest 15 wait on.
    std::vector<int> newest(15);
    std::iota(newest.begin(), newest.end(), 79);
    EXPECT_EQ(open, newest);
    // They are still served.
    EXPECT_TRUE(idle.back()->send(bridge.request("GET", "/manifest.xml")));
    EXPECT_EQ(HttpReply::parse(idle.back()->readToEnd()).statusLine, "HTTP/1.1 200 OK");
}

TEST(WpsObjectModelBridgeListenerTest, TheAddinKeepsItsCadenceWhileOthersKnock)
{
    RunningWpsBridge bridge;
    ASSERT_TRUE(bridge.start());
    const QByteArray script = bridge.send("GET", "/main.js", {}, {}, false).body;
    const quint16 port = bridge.port;
    std::atomic<bool> stop = false;
    std::atomic<int> knocks = 0;
    // Connections left idle, and a client that reconnects without pause.
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 94; ++i)
        idle.push_back(std::make_unique<LoopbackClient>(port));
    std::thread knocker([&] {
        while (!stop) {
            LoopbackClient again(port);
            knocks += again.isConnected() ? 1 : 0;
        }
    });
    const QJsonObject scenario{
        {"deck", QJsonObject{{"slides", 8}, {"file", "/Users/a/deck.pptx"}}},
        {"bridge", QStringLiteral("http://127.0.0.1:%1").arg(port)},
        {"seconds", 3},
        {"realTimeScale", 1},
    };
    const auto results = runWpsAddinHarness(QString::fromUtf8(script), {scenario});
    stop = true;
    knocker.join();
    ASSERT_TRUE(results.has_value());
    EXPECT_GT(knocks.load(), 100);
    // Every poll answered, each well within the second a refused connection waits before
    // it is tried again, so the polls keep their 150 ms.
    const QJsonObject result = results->at(0).toObject();
    const QJsonArray polls = addinRequests(result, "GET", "/api/wps-command");
    EXPECT_EQ(polls.size(), 21);
    for (const QJsonValue &request : result["requests"].toArray()) {
        EXPECT_EQ(request["status"].toInt(), 200) << request["url"].toString().toStdString();
        EXPECT_LT(request["realMs"].toInt(), 900) << request["url"].toString().toStdString();
    }
}

// A web page can have a browser knock on the bridge as fast as it likes, with 60 KB paths
// that need no token outside "/api/", while the add-on polls. Both logs stay within two lines
// per kind of request and five seconds, each line within 140 characters.
TEST(WpsObjectModelBridgeListenerTest, AFloodOfLongPathsLeavesTheLogsWithinTheirBound)
{
    std::mutex lock;
    QStringList systemLines;
    Log::setObserver([&](const Log::Record &record) {
        std::lock_guard guard(lock);
        if (record.category == "WPSBridge")
            systemLines.append(record.message);
    });
    RunningWpsBridge bridge;
    ASSERT_TRUE(bridge.start());
    const qsizetype consoleBefore = bridge.logs.size();
    const qsizetype systemBefore = [&] {
        std::lock_guard guard(lock);
        return systemLines.size();
    }();

    QElapsedTimer elapsed;
    elapsed.start();
    const QByteArray path = "/\x1b[2J" + QByteArray(60000, 'x');
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(bridge.send("GET", path, {}, {}, false).statusLine, "HTTP/1.1 404 Not Found");
        EXPECT_EQ(bridge.send("GET", "/api" + path, {}, {}, false).statusLine, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(bridge.send("GET", "/api/wps-command").statusLine, "HTTP/1.1 200 OK");
    }
    ASSERT_TRUE(bridge.logsAfter("/ribbon.xml"));
    const double seconds = elapsed.elapsed() / 1000.0;
    Log::setObserver({});

    const int kinds = 4; // the two refusals, the poll and the ribbon
    const double bound = kinds * (2 + seconds / WpsObjectModelBridge::RequestLog::interval);
    const QStringList console = bridge.logs.mid(consoleBefore);
    const QStringList system = systemLines.mid(systemBefore);
    EXPECT_LE(console.size(), bound) << console.join(u'\n').left(2000).toStdString();
    EXPECT_LE(system.size(), bound) << system.join(u'\n').left(2000).toStdString();
    for (const QString &line : console + system) {
        EXPECT_LE(line.size(), 140) << line.left(200).toStdString();
        EXPECT_FALSE(line.contains(u'\x1b'));
    }
    EXPECT_TRUE(console.contains("HTTP GET /api/wps-command"));
    EXPECT_EQ(console.filter(" → 404").size(), 1);
}

TEST(WpsObjectModelBridgeListenerTest, NotReadyBeforeTheFirstListener)
{
    VirtualTimeLoop loop;
    WpsObjectModelBridge::Server server(loop.main(), loop.main(), WpsBridgeEnvironment{}, {});
    EXPECT_EQ(server.routeHttp("GET / HTTP/1.1\r\nHost: 127.0.0.1:18421\r\n\r\n"),
              head("503 Service Unavailable", "text/plain", 9) + "Not ready");
}

} // namespace
