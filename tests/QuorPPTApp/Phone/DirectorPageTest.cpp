#include "QtScheduler.h"
#include "support/Fixtures/NodeHarness.h"
#include "support/Http/RunningDirectorServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The phone console page as it ships, its script run by Node.js as a phone's browser would
// against a real server. The page paces itself in real time, and so does the server here.
namespace {

QByteArray shippedPage()
{
    QFile file(QStringLiteral(":/director.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DirectorPage, StaysWithinItsContentSecurityPolicy)
{
    const QString page = QString::fromUtf8(shippedPage());
    ASSERT_FALSE(page.isEmpty());
    // One self-contained document: nothing loaded from anywhere, no forms, no frames.
    for (const char *outside : {"src=", "href=", "url(", "@import", "<form", "<iframe", "<img", "<link", "<object"})
        EXPECT_FALSE(page.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
    EXPECT_EQ(page.count(QStringLiteral("<script>")), 1);
    // It asks only its own origin, by absolute paths.
    static const QRegularExpression fetched(QStringLiteral("\"(/[^\"]*)\""));
    QStringList paths;
    for (const auto &match : fetched.globalMatch(page))
        paths.append(match.captured(1));
    paths.removeDuplicates();
    paths.sort();
    EXPECT_EQ(paths, QStringList({"/api/control", "/api/cue", "/api/nav", "/api/status"}));
}

class DirectorPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QByteArray page = shippedPage();
        QFile file(folder.filePath(QStringLiteral("director.html")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page);
        file.close();
        rig.server->snapshot = [] {
            return QJsonObject{{"connection", "ready"},  {"page", 3},          {"total", 12},
                               {"blank", true},          {"scriptHidden", false}, {"title", "年度复盘"},
                               {"app", "Keynote"},       {"presenting", true},  {"brightness", 70},
                               {"font", 100},            {"gaze", "center"},    {"tilt", false},
                               {"ear", true},            {"eco", false},        {"volume", 50},
                               {"elapsed", 125},         {"pageElapsed", 30},   {"remaining", -60},
                               {"clock", "14:05"},       {"glassesName", "讲台左"}, {"glassesModel", "Halvo G1"},
                               {"glassesSerial", "HV1234ABCD"}, {"glassesTail", "ABCD"}, {"target", 45}};
        };
        rig.server->onControl = [this](const QString &kind, qint64 value) {
            calls.append(QStringLiteral("control %1 %2").arg(kind).arg(value));
        };
        rig.server->onNav = [this](const QString &action, qint64 page) {
            calls.append(QStringLiteral("nav %1 %2").arg(action).arg(page));
        };
        rig.server->onCue = [this](const QString &, const QString &text) { calls.append("cue " + text); };
        ASSERT_TRUE(rig.start());
    }

    QJsonArray run(const QJsonArray &scenarios)
    {
        const QString scenarioPath = folder.filePath(QStringLiteral("scenarios.json"));
        QFile file(scenarioPath);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QJsonDocument(QJsonObject{{"scenarios", scenarios}}).toJson());
        file.close();
        const auto output = runNodeHarness(QStringLiteral("director-page-harness.js"),
                                           {folder.filePath(QStringLiteral("director.html")),
                                            QString::number(rig.port), scenarioPath});
        return output ? output->value("results").toArray() : QJsonArray();
    }

    QTemporaryDir folder;
    MainThreadScheduler mainThread;
    RunningDirectorServer rig{mainThread};
    QStringList calls;
};

TEST_F(DirectorPageTest, DrivesEveryRouteWithTheTokenAndAtThePace)
{
    const QJsonArray steps{
        QJsonObject{{"waitRequests", 1}},
        QJsonObject{{"click", "[data-nav=next]"}},
        QJsonObject{{"click", "#blankKey"}},
        QJsonObject{{"set", "#gotoPage"}, {"value", "12"}},
        QJsonObject{{"click", "#gotoButton"}},
        QJsonObject{{"click", "[data-flag=tilt]"}},
        QJsonObject{{"clickChild", "#phrases"}, {"index", 1}},
        QJsonObject{{"click", "#sendCue"}},
        QJsonObject{{"waitPosts", 5}},
    };
    const QJsonArray results = run({QJsonObject{{"host", rig.host}, {"hash", "#" + rig.token}, {"steps", steps}}});
    ASSERT_EQ(results.size(), 1);
    const QJsonObject result = results.at(0).toObject();

    // Every command was accepted: the page kept the server's pace by itself. The cue has a
    // pace of its own and went out with the first command.
    const QString cue = R"(/api/cue {"text":"语速放慢"})";
    EXPECT_EQ(calls.removeAll("cue 语速放慢"), 1);
    EXPECT_EQ(calls, QStringList({"nav next 0", "control blank 0", "nav goto 12", "control tilt 1"}));
    QStringList posts;
    for (const QJsonValue &value : result.value("requests").toArray()) {
        const QJsonObject request = value.toObject();
        const QJsonObject headers = request.value("headers").toObject();
        EXPECT_EQ(headers.value("x-quor-director").toString(), rig.token);
        if (request.value("method").toString() == "GET") {
            EXPECT_EQ(request.value("path").toString(), "/api/status");
            EXPECT_EQ(request.value("status").toInt(), 200);
            continue;
        }
        EXPECT_EQ(headers.value("content-type").toString(), "application/json");
        EXPECT_EQ(request.value("status").toInt(), 202) << request.value("body").toString().toStdString();
        posts.append(request.value("path").toString() + u' ' + request.value("body").toString());
    }
    EXPECT_EQ(posts.removeAll(cue), 1);
    EXPECT_EQ(posts, QStringList({R"(/api/nav {"action":"next"})", R"(/api/control {"kind":"blank","value":0})",
                                  R"(/api/nav {"action":"goto","page":12})",
                                  R"(/api/control {"kind":"tilt","value":1})"}));

    // What the phone shows of the presenter's state and of its cue.
    const QJsonObject texts = result.value("texts").toObject();
    const QJsonObject hidden = result.value("hidden").toObject();
    EXPECT_EQ(texts.value("page").toString(), "3");
    EXPECT_EQ(texts.value("total").toString(), "12");
    EXPECT_EQ(texts.value("deck").toString(), "年度复盘");
    EXPECT_EQ(texts.value("app").toString(), "正在控制：Keynote");
    EXPECT_EQ(texts.value("glasses").toString(), "讲台左 · ABCD");
    EXPECT_EQ(texts.value("mode").toString(), "放映中");
    EXPECT_EQ(texts.value("elapsed").toString(), "2:05");
    EXPECT_EQ(texts.value("remaining").toString(), "1:00");
    EXPECT_EQ(texts.value("remainingLabel").toString(), "已超时");
    EXPECT_EQ(texts.value("blankKey").toString(), "取消黑屏");
    EXPECT_FALSE(hidden.value("blankPill").toBool());
    EXPECT_EQ(texts.value("delivery").toString(), "已发出，等眼镜确认…");
    EXPECT_FALSE(result.value("ended").toBool());
}

TEST_F(DirectorPageTest, AnEndedOrIncompleteLinkStopsThePage)
{
    const QString otherToken(32, u'0');
    const QJsonArray results = run({
        QJsonObject{{"host", rig.host}, {"hash", "#" + otherToken}, {"steps", QJsonArray{QJsonObject{{"waitRequests", 1}}}}},
        QJsonObject{{"host", rig.host}, {"hash", ""}, {"steps", QJsonArray{QJsonObject{{"click", "[data-nav=next]"}}}}},
    });
    ASSERT_EQ(results.size(), 2);

    // A token the server no longer knows: one refused poll, then the page gives up.
    const QJsonObject refused = results.at(0).toObject();
    EXPECT_TRUE(refused.value("ended").toBool());
    EXPECT_EQ(refused.value("texts").toObject().value("endedTitle").toString(), "这个链接已失效");
    const QJsonArray requests = refused.value("requests").toArray();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).toObject().value("status").toInt(), 403);

    // No token at all: nothing is asked.
    const QJsonObject incomplete = results.at(1).toObject();
    EXPECT_TRUE(incomplete.value("ended").toBool());
    EXPECT_EQ(incomplete.value("texts").toObject().value("endedTitle").toString(), "链接不完整");
    EXPECT_TRUE(incomplete.value("requests").toArray().isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
