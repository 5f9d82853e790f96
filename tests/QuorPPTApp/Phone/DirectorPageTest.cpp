#include "QtScheduler.h"
#include "support/Browser/HeadlessBrowser.h"
#include "support/Http/RunningDirectorServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

// The phone console page as it ships, in a real browser on a phone-sized touch screen,
// against a real server on 127.0.0.1 that publishes that address. Everything runs in real
// time, as a phone does: each wait is for what the page shows, bounded generously.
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

// Every key of the page that sends something to the computer, and those of them that only
// the link rules out (starting a show that runs, or a cue to glasses that cannot take it, are
// ruled out by the presenter's state).
const QString sendingKeys = QStringLiteral("main button, main input[type=range]");
const QString alwaysUsableKeys =
    QStringLiteral("[data-nav], #gotoButton, #blankKey, #scriptKey, input[type=range], [data-position], [data-flag]");

QJsonObject presenterState()
{
    return {{"connection", "ready"},  {"page", 3},          {"total", 12},          {"blank", true},
            {"scriptHidden", false},  {"title", "年度复盘"}, {"app", "Keynote"},     {"presenting", true},
            {"brightness", 70},       {"font", 100},        {"gaze", "center"},     {"tilt", false},
            {"ear", true},            {"eco", false},       {"volume", 50},         {"elapsed", 125},
            {"pageElapsed", 30},      {"remaining", -60},   {"clock", "14:05"},     {"glassesName", "讲台左"},
            {"glassesModel", "Halvo G1"}, {"glassesSerial", "HV1234ABCD"}, {"glassesTail", "ABCD"}, {"target", 45}};
}

DirectorServerEnvironment onLoopback()
{
    DirectorServerEnvironment environment;
    // The browser may only reach loopback: that is the address the link names.
    environment.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    return environment;
}

class DirectorPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.server->snapshot = [this] { return state; };
        rig.server->onControl = [this](const QString &kind, qint64 value) {
            calls.append(QStringLiteral("control %1 %2").arg(kind).arg(value));
        };
        rig.server->onNav = [this](const QString &action, qint64 page) {
            calls.append(QStringLiteral("nav %1 %2").arg(action).arg(page));
        };
        rig.server->onCue = [this](const QString &id, const QString &text) {
            cueIds.append(id);
            calls.append("cue " + text);
        };
        ASSERT_TRUE(rig.start());
    }

    void TearDown() override
    {
        // Whatever the page did, it did within its policy and without an error.
        EXPECT_EQ(browser.problems(), QStringList());
    }

    QString link() const { return QStringLiteral("http://") + rig.host + QStringLiteral("/#") + rig.token; }

    // Opens the link and waits until the page shows the presenter's state.
    bool openLive()
    {
        return browser.open(link()) && browser.waitFor(QStringLiteral("document.getElementById('page').textContent === '%1'").arg(state.value("page").toInt()));
    }

    bool waitForCall(const QString &call)
    {
        return pumpMainThreadUntil([&] { return calls.contains(call); }, 20000);
    }

    // The same, and then no sooner than the server's pace lets the next one in (0.35 s before
    // a page turn, a second between cues): the page paces what it sends, the server what
    // arrives, and a slow arrival would otherwise leave the next one too close behind it.
    bool waitForCallAtADirectorsPace(const QString &call, int paceMilliseconds = 350)
    {
        const bool reached = waitForCall(call);
        pumpMainThreadUntil([] { return false; }, paceMilliseconds);
        return reached;
    }

    // What the element shows, once it shows `text`; the element's text when it never does.
    QString waitForText(const QString &selector, const QString &text)
    {
        const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{selector, text}).toJson(QJsonDocument::Compact));
        browser.waitFor(QStringLiteral("((q) => (document.querySelector(q[0]) || {}).textContent === q[1])(%1)").arg(quoted));
        return browser.text(selector);
    }

    // Until every key that sends is off.
    bool keysOff()
    {
        return browser.waitFor(QStringLiteral("[...document.querySelectorAll('%1')].every((key) => key.disabled)").arg(sendingKeys));
    }
    // Until the keys that nothing in the presenter's state rules out are on again.
    bool keysOn()
    {
        return browser.waitFor(QStringLiteral("[...document.querySelectorAll('%1')].every((key) => !key.disabled)").arg(alwaysUsableKeys));
    }

    MainThreadScheduler mainThread;
    RunningDirectorServer rig{mainThread, onLoopback()};
    HeadlessBrowser browser;
    QJsonObject state = presenterState();
    QStringList calls;
    QStringList cueIds;
};

TEST_F(DirectorPageTest, ShowsThePresenterAndFollowsTheSnapshot)
{
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    EXPECT_EQ(browser.text("#total"), "12");
    EXPECT_EQ(browser.text("#deck"), "年度复盘");
    // What the scan reminder on the computer tells the director to look for at the top.
    EXPECT_EQ(browser.text("#computer"), "已连接电脑");
    EXPECT_EQ(browser.text("#app"), "正在控制：Keynote");
    EXPECT_EQ(browser.text("#glasses"), "讲台左 · ABCD");
    EXPECT_EQ(browser.text("#mode"), "放映中");
    EXPECT_EQ(browser.text("#elapsed"), "2:05");
    EXPECT_EQ(browser.text("#remaining"), "1:00");
    EXPECT_EQ(browser.text("#remainingLabel"), "已超时");
    EXPECT_EQ(browser.text("#blankKey"), "取消黑屏");
    EXPECT_EQ(browser.text("#presentKey"), "正在播放");
    EXPECT_EQ(browser.json("document.getElementById('presentKey').disabled"), "true");
    EXPECT_EQ(browser.json("document.getElementById('blankPill').hidden"), "false");
    EXPECT_EQ(browser.json("document.getElementById('brightness').value"), R"("70")");

    // The presenter moves on: the phone follows within its polls.
    state.insert("page", 4);
    state.insert("blank", false);
    state.insert("presenting", false);
    state.insert("connection", "upgrade");
    state.insert("app", "");
    EXPECT_EQ(waitForText("#page", "4"), "4");
    EXPECT_EQ(waitForText("#mode", "预览 · 还没开始放映"), "预览 · 还没开始放映");
    EXPECT_EQ(browser.text("#computer"), "已连接电脑");
    EXPECT_EQ(browser.text("#app"), "还没连上演示软件");
    EXPECT_EQ(browser.text("#blankKey"), "黑屏");
    EXPECT_EQ(browser.text("#presentKey"), "开始播放");
    EXPECT_EQ(browser.json("document.getElementById('blankPill').hidden"), "true");
    // Glasses without cue receipts take no phone cue: the page says why.
    EXPECT_EQ(browser.json("document.getElementById('sendCue').disabled"), "true");
    EXPECT_EQ(browser.text("#cueNote"), "这副眼镜的版本不支持手机纸条回执，请先升级眼镜端。");
}

TEST_F(DirectorPageTest, EveryKeyReachesItsCallback)
{
    state.insert("presenting", false);
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    // One key after the other, as a director taps them; each reaches the coordinator.
    const struct
    {
        const char *key;
        const char *call;
    } keys[] = {
        {"[data-nav=next]", "nav next 0"},     {"[data-nav=prev]", "nav prev 0"},
        {"#blankKey", "control blank 0"},      {"#presentKey", "control present 0"},
        {"#scriptKey", "control script 0"},    {"[data-position='0']", "control position 0"},
        {"[data-position='2']", "control position 2"}, {"[data-flag=tilt]", "control tilt 1"},
        {"[data-flag=ear]", "control ear 0"},  {"[data-flag=eco]", "control eco 1"},
    };
    for (const auto &key : keys) {
        ASSERT_TRUE(browser.tap(key.key)) << key.key << ": " << browser.lastError().toStdString();
        EXPECT_TRUE(waitForCallAtADirectorsPace(key.call)) << key.key;
    }
    ASSERT_TRUE(browser.fill("#gotoPage", "12"));
    ASSERT_TRUE(browser.tap("#gotoButton"));
    EXPECT_TRUE(waitForCallAtADirectorsPace("nav goto 12"));
    for (const char *slider : {"brightness", "font", "volume"}) {
        ASSERT_TRUE(browser.slide(QStringLiteral("#") + slider, 90));
        EXPECT_TRUE(waitForCallAtADirectorsPace(QStringLiteral("control %1 90").arg(slider)));
    }
    ASSERT_TRUE(browser.tap("#phrases button:nth-child(2)"));
    EXPECT_EQ(browser.json("document.getElementById('cueText').value"), R"("语速放慢")");
    ASSERT_TRUE(browser.tap("#sendCue"));
    EXPECT_TRUE(waitForCallAtADirectorsPace("cue 语速放慢", 1000));
    ASSERT_TRUE(browser.tap("#withdraw"));
    EXPECT_TRUE(waitForCall("cue "));
    EXPECT_EQ(calls.size(), 16) << calls.join(", ").toStdString();

    // Each request carried the token; each command, the page's own content type, and none
    // was refused. The browser hears of its requests over its own channel, maybe after the
    // server has them.
    const auto isPost = [](const QJsonValue &value) { return value.toObject().value("method").toString() == "POST"; };
    QJsonArray requests;
    pumpMainThreadUntil([&] {
        requests = browser.requests();
        return std::count_if(requests.begin(), requests.end(), isPost) >= 16;
    }, 20000);
    int posts = 0;
    for (const QJsonValue &value : requests) {
        const QJsonObject request = value.toObject();
        const QJsonObject headers = request.value("headers").toObject();
        if (request.value("path").toString() == "/")
            continue;
        EXPECT_EQ(headers.value("x-quor-director").toString(), rig.token);
        if (request.value("method").toString() != "POST")
            continue;
        ++posts;
        EXPECT_EQ(headers.value("content-type").toString(), "application/json");
        EXPECT_EQ(request.value("status").toInt(), 202) << request.value("body").toString().toStdString();
    }
    EXPECT_EQ(posts, 16);
}

TEST_F(DirectorPageTest, ACueShowsItsWayToTheGlasses)
{
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    ASSERT_TRUE(browser.fill("#cueText", "剩余 5 分钟"));
    ASSERT_TRUE(browser.tap("#sendCue"));
    ASSERT_TRUE(waitForCall("cue 剩余 5 分钟"));
    EXPECT_EQ(waitForText("#delivery", "已发出，等眼镜确认…"), "已发出，等眼镜确认…");
    rig.server->acknowledge(cueIds.constLast());
    EXPECT_EQ(waitForText("#delivery", "讲师的眼镜已显示这张纸条"), "讲师的眼镜已显示这张纸条");

    ASSERT_TRUE(browser.tap("#withdraw"));
    ASSERT_TRUE(waitForCall("cue "));
    rig.server->acknowledge(cueIds.constLast());
    EXPECT_EQ(waitForText("#delivery", "纸条已从眼镜上撤下"), "纸条已从眼镜上撤下");

    ASSERT_TRUE(browser.fill("#cueText", "准备互动"));
    ASSERT_TRUE(browser.tap("#sendCue"));
    ASSERT_TRUE(waitForCall("cue 准备互动"));
    rig.server->disconnected();
    EXPECT_EQ(waitForText("#delivery", "没送到眼镜，请再发一次"), "没送到眼镜，请再发一次");

    // Not confirmed within four seconds: the director learns the presenter may not have seen it.
    ASSERT_TRUE(browser.fill("#cueText", "直接总结"));
    ASSERT_TRUE(browser.tap("#sendCue"));
    ASSERT_TRUE(waitForCall("cue 直接总结"));
    EXPECT_EQ(waitForText("#delivery", "眼镜还没确认收到，讲师可能没看到"), "眼镜还没确认收到，讲师可能没看到");
}

TEST_F(DirectorPageTest, TheCueLimitShowsInCharactersAndKeepsToNinetyBytes)
{
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    // The limit is 90 UTF-8 bytes; the page counts it in what a director writes, 汉字 of 3.
    struct Row
    {
        QString text;
        QString shown;
        bool full;
    };
    const Row rows[] = {
        {"", "还能写 30 字", false},
        {"剩余 5 分钟", "还能写 25 字", false}, // 15 bytes
        {QString(30, u'讲'), "还能写 0 字", false},
        {QString(90, u'a'), "还能写 0 字", false},
        {QString(31, u'讲'), "超出 1 字", true},
        {QString(91, u'a'), "超出 1 字", true},
        {"一\r\n\r\n二", "还能写 27 字", false}, // the line breaks go as one space
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(browser.fill("#cueText", row.text));
        EXPECT_EQ(browser.text("#cueCount"), row.shown) << row.text.toStdString();
        EXPECT_EQ(browser.json("document.getElementById('cueCount').classList.contains('full')"),
                  row.full ? "true" : "false")
            << row.text.toStdString();
    }
    // Too long to send: the page says so in the same words and keeps it.
    ASSERT_TRUE(browser.fill("#cueText", QString(31, u'讲')));
    ASSERT_TRUE(browser.tap("#sendCue"));
    EXPECT_EQ(waitForText("#toast", "纸条最多约 30 个汉字"), "纸条最多约 30 个汉字");
    EXPECT_EQ(browser.json("document.getElementById('cueText').value.length"), "31");

    // The jump field speaks as the computer's does.
    EXPECT_EQ(browser.json("document.getElementById('gotoPage').placeholder"), R"("页码")");
    EXPECT_EQ(browser.text("#gotoButton"), "跳过去");
    ASSERT_TRUE(browser.tap("#gotoButton"));
    EXPECT_EQ(waitForText("#toast", "填个页码"), "填个页码");
    ASSERT_TRUE(browser.fill("#gotoPage", "1000"));
    ASSERT_TRUE(browser.tap("#gotoButton"));
    EXPECT_EQ(waitForText("#toast", "页码要在 1 到 999 之间"), "页码要在 1 到 999 之间");
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
}

TEST_F(DirectorPageTest, CuesSentQuicklyEndOnTheLastOne)
{
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    // Five cues in one go: the first leaves at once, each later one replaces the one waiting,
    // and the newest leaves when the server's pace allows.
    ASSERT_TRUE(browser.evaluate(R"(["一", "二", "三", "四", "五"].forEach((text) => {
        const box = document.getElementById("cueText");
        box.value = text;
        box.dispatchEvent(new Event("input", { bubbles: true }));
        document.getElementById("sendCue").click();
    }))"));
    ASSERT_TRUE(waitForCall("cue 五")) << calls.join(", ").toStdString();
    EXPECT_EQ(calls, QStringList({"cue 一", "cue 五"}));
    // What the page sent, in order: a cue the server's clock found too early (it measures
    // arrivals, the page its sends) goes again, unless a newer one took its place.
    QStringList accepted, refused;
    pumpMainThreadUntil([&] {
        accepted.clear();
        refused.clear();
        for (const QJsonValue &value : browser.requests()) {
            const QJsonObject request = value.toObject();
            if (request.value("path").toString() != "/api/cue")
                continue;
            const QString text = QJsonDocument::fromJson(request.value("body").toString().toUtf8())["text"].toString();
            const int status = request.value("status").toInt();
            (status == 202 ? accepted : refused).append(status == 202 || status == 429 ? text : QString::number(status));
        }
        return accepted.size() >= 2;
    }, 20000);
    EXPECT_EQ(accepted, QStringList({"一", "五"}));
    // Only the newest could be early: the first left with nothing before it.
    EXPECT_EQ(refused, QStringList(refused.size(), QStringLiteral("五")));
    // Nothing else was waiting: with the newest answered, the page holds no cue to send.
    EXPECT_EQ(browser.json("document.getElementById('cueQueue').hidden"), "true");
    EXPECT_EQ(calls, QStringList({"cue 一", "cue 五"}));
}

TEST_F(DirectorPageTest, ALongTitleStaysWithinTheScreen)
{
    // The longest title the coordinator serves: 40 characters.
    state.insert("title", QString(40, QChar(u'讲')));
    state.insert("glassesName", QString(12, QChar(u'镜')));
    for (int width : {320, 390, 768}) {
        ASSERT_TRUE(browser.open(link(), width)) << browser.lastError().toStdString();
        ASSERT_TRUE(browser.waitFor("document.getElementById('deck').textContent.length === 40")) << width;
        // Nothing sticks out: no sideways scrolling, every key and pill inside the screen.
        EXPECT_EQ(browser.json("document.documentElement.scrollWidth <= window.innerWidth"), "true")
            << width << " px: the page is " << browser.evaluate("document.documentElement.scrollWidth")->toInt();
        EXPECT_EQ(browser.json(R"([...document.querySelectorAll("button, input, textarea, .pill")]
                                       .filter((e) => e.offsetParent !== null)
                                       .filter((e) => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > window.innerWidth; })
                                       .map((e) => e.id || e.textContent))"),
                  "[]")
            << width;
        // The title itself is cut with an ellipsis inside its card.
        EXPECT_EQ(browser.json(R"((() => {
            const deck = document.getElementById("deck");
            const card = deck.closest(".card").getBoundingClientRect();
            const box = deck.getBoundingClientRect();
            return getComputedStyle(deck).textOverflow === "ellipsis" && deck.scrollWidth > deck.clientWidth
                && box.right <= card.right;
        })())"),
                  "true")
            << width;
    }
}

TEST_F(DirectorPageTest, KeysAreBigEnoughToTouchAndLabelsToRead)
{
    state.insert("connection", "ready");
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    EXPECT_EQ(browser.json(R"([...document.querySelectorAll("button, input, textarea")]
                                   .filter((e) => e.offsetParent !== null)
                                   .filter((e) => { const r = e.getBoundingClientRect(); return r.width < 44 || r.height < 44; })
                                   .map((e) => (e.id || e.textContent) + " " + Math.round(e.getBoundingClientRect().width) + "x"
                                               + Math.round(e.getBoundingClientRect().height)))"),
              "[]");
    EXPECT_EQ(browser.json(R"([...document.querySelectorAll("body *")]
                                   .filter((e) => e.offsetParent !== null)
                                   .filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
                                   .filter((e) => parseFloat(getComputedStyle(e).fontSize) < 13)
                                   .map((e) => e.textContent.trim() + " " + getComputedStyle(e).fontSize))"),
              "[]");
}

TEST_F(DirectorPageTest, WithoutTheComputerThePageSaysSoAndComesBack)
{
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    ASSERT_TRUE(keysOn());
    ASSERT_TRUE(browser.setOffline(true));
    // Within a few polls: not connected, every key off, the figures marked as old.
    EXPECT_EQ(waitForText("#glasses", "未连接电脑"), "未连接电脑");
    EXPECT_EQ(browser.text("#computer"), "连不上电脑，正在重试…");
    EXPECT_TRUE(keysOff());
    EXPECT_EQ(browser.json("document.querySelector('.stage').classList.contains('stale')"), "true");
    EXPECT_EQ(browser.text("#mode"), "连不上电脑 · 下面是断开前的状态");
    // Long enough without an answer, the page says its link may have ended.
    EXPECT_TRUE(browser.waitFor("document.getElementById('lost').classList.contains('show')", 60000));
    EXPECT_EQ(browser.text("#lostTitle"), "这个链接可能已失效");

    // The network comes back, and so does the page, link and all.
    ASSERT_TRUE(browser.setOffline(false));
    EXPECT_TRUE(browser.waitFor("!document.getElementById('lost').classList.contains('show')"));
    EXPECT_EQ(waitForText("#glasses", "讲台左 · ABCD"), "讲台左 · ABCD");
    EXPECT_EQ(browser.text("#computer"), "已连接电脑");
    EXPECT_TRUE(keysOn());
    EXPECT_EQ(browser.json("document.querySelector('.stage').classList.contains('stale')"), "false");
    EXPECT_EQ(browser.text("#mode"), "放映中");
    ASSERT_TRUE(browser.tap("[data-nav=next]"));
    EXPECT_TRUE(waitForCall("nav next 0"));
}

TEST_F(DirectorPageTest, AfterTheComputerRestartedTheOldPageSaysToScanAgain)
{
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    const QString oldLink = link();
    // A new start: a new port and a new token, so the old page's address answers nothing.
    rig.server->stop();
    ASSERT_TRUE(rig.start());
    ASSERT_NE(link(), oldLink);
    EXPECT_TRUE(browser.waitFor("document.getElementById('lost').classList.contains('show')", 60000));
    EXPECT_EQ(browser.text("#lostTitle"), "这个链接可能已失效");
    // One scans the computer's code with the phone.
    EXPECT_TRUE(browser.text("#lostText").contains("请用手机重新扫一下电脑上的二维码")) << browser.text("#lostText").toStdString();
    EXPECT_TRUE(keysOff());

    // The new code opens a working page.
    ASSERT_TRUE(openLive()) << browser.lastError().toStdString();
    ASSERT_TRUE(browser.tap("[data-nav=next]"));
    EXPECT_TRUE(waitForCall("nav next 0"));
}

TEST_F(DirectorPageTest, AWrongOrMissingTokenEndsThePage)
{
    // A token the server does not know: one refused poll, then the page gives up.
    ASSERT_TRUE(browser.open(QStringLiteral("http://") + rig.host + QStringLiteral("/#") + QString(32, u'0')));
    EXPECT_TRUE(browser.waitFor("document.getElementById('ended').classList.contains('show')"));
    EXPECT_EQ(browser.text("#endedTitle"), "这个链接已失效");
    EXPECT_TRUE(browser.text("#endedText").contains("请用手机重新扫一下电脑上的二维码")) << browser.text("#endedText").toStdString();
    EXPECT_EQ(browser.text("#computer"), "未连接电脑");
    EXPECT_FALSE(pumpMainThreadUntil([] { return false; }, 1500));
    QJsonArray apiRequests;
    for (const QJsonValue &value : browser.requests()) {
        if (value.toObject().value("path").toString() != "/")
            apiRequests.append(value);
    }
    ASSERT_EQ(apiRequests.size(), 1);
    EXPECT_EQ(apiRequests.at(0).toObject().value("status").toInt(), 403);
    EXPECT_TRUE(keysOff());

    // No token at all: nothing is asked.
    ASSERT_TRUE(browser.open(QStringLiteral("http://") + rig.host + QStringLiteral("/")));
    EXPECT_TRUE(browser.waitFor("document.getElementById('ended').classList.contains('show')"));
    EXPECT_EQ(browser.text("#endedTitle"), "链接不完整");
    EXPECT_EQ(browser.requests().size(), 1);
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
