#include "Wps/WpsObjectModelBridgeServer.h"

#include <gtest/gtest.h>

// What the bridge writes about its requests, in virtual time: the requests as they come, and
// the flushes as the bridge's timer runs them.
namespace {

using RequestLog = WpsObjectModelBridge::RequestLog;
using Line = RequestLog::Line;

struct Written
{
    double at;
    Line line;
    bool operator==(const Written &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Written &written)
{
    return out << written.at << " " << written.line.text.toStdString() << (written.line.forConsole ? " (console)" : "");
}

TimePoint at(double time)
{
    return TimePoint{} + seconds(time);
}

// Every line the log gives for `requests`, each a time and a request, and then for the
// flushes until every spell has ended.
std::vector<Written> run(const std::vector<std::pair<double, RequestLog::Entry>> &requests)
{
    RequestLog log;
    std::vector<Written> written;
    const auto flushUntil = [&](std::optional<double> until) {
        while (const auto next = log.nextFlush()) {
            const double time = secondsBetween(TimePoint{}, *next);
            if (until && time > *until)
                return;
            for (const Line &line : log.flush(*next))
                written.push_back({time, line});
        }
    };
    for (const auto &[time, entry] : requests) {
        flushUntil(time);
        for (const Line &line : log.note(entry, at(time)))
            written.push_back({time, line});
    }
    flushUntil(std::nullopt);
    return written;
}

std::vector<std::pair<double, RequestLog::Entry>> every(double step, double from, double to, const RequestLog::Entry &entry)
{
    std::vector<std::pair<double, RequestLog::Entry>> requests;
    for (int i = 0; from + i * step < to; ++i)
        requests.emplace_back(from + i * step, entry);
    return requests;
}

const RequestLog::Entry poll = RequestLog::served("GET", "/api/wps-command");

TEST(WpsBridgeRequestLog, APollsFirstLineAtOnceThenItsCountEveryFiveSeconds)
{
    // The add-on's 150 ms for 12 seconds: the console hears of it once.
    EXPECT_EQ(run(every(0.15, 0, 12, poll)), (std::vector<Written>{
                                                  {0, {"HTTP GET /api/wps-command", true}},
                                                  {5, {"HTTP GET /api/wps-command ×33", false}},
                                                  {10, {"HTTP GET /api/wps-command ×33", false}},
                                                  {15, {"HTTP GET /api/wps-command ×13", false}},
                                              }));
}

TEST(WpsBridgeRequestLog, KindsKeepSpellsOfTheirOwn)
{
    const RequestLog::Entry report = RequestLog::served("POST", "/api/wps-page");
    auto requests = every(1, 0, 3, report);
    requests.insert(requests.begin() + 1, {0.5, poll});
    requests.emplace_back(4, poll);
    // Back after a quiet interval: a spell of its own, first line and all.
    requests.emplace_back(30, report);
    // OPTIONS answers every path: one kind, named by its first path.
    requests.emplace_back(31, RequestLog::served("OPTIONS", "/api/wps-page"));
    requests.emplace_back(32, RequestLog::served("OPTIONS", "/ribbon.xml"));
    EXPECT_EQ(run(requests), (std::vector<Written>{
                                 {0, {"HTTP POST /api/wps-page", true}},
                                 {0.5, {"HTTP GET /api/wps-command", true}},
                                 {5, {"HTTP POST /api/wps-page ×2", false}},
                                 {5.5, {"HTTP GET /api/wps-command ×1", false}},
                                 {30, {"HTTP POST /api/wps-page", true}},
                                 {31, {"HTTP OPTIONS /api/wps-page", true}},
                                 {36, {"HTTP OPTIONS ×1", false}},
                             }));
}

TEST(WpsBridgeRequestLog, RefusalsShowShortAndTheirCountsReachTheConsole)
{
    // 2,000 a second for 15 seconds, of 60 KB paths with a line break and an escape sequence.
    const QString path = QStringLiteral("/x\n伪造的一行\x1b[2J") + QString(60000, u'x');
    std::vector<std::pair<double, RequestLog::Entry>> requests;
    for (int i = 0; i < 30000; ++i)
        requests.emplace_back(i / 2000.0, RequestLog::refused(i % 2 ? "403" : "404", "GET", path));
    requests.emplace_back(20, RequestLog::unread("400"));
    const QString cut = QStringLiteral("/x 伪造的一行[2J") + QString(RequestLog::maxPathCharacters - 11, u'x') + u'…';
    EXPECT_EQ(run(requests), (std::vector<Written>{
                                 {0, {"HTTP GET " + cut + " → 404", true}},
                                 {0.0005, {"HTTP GET " + cut + " → 403", true}},
                                 {5, {"HTTP → 404 ×4999", true}},
                                 {5.0005, {"HTTP → 403 ×4999", true}},
                                 {10, {"HTTP → 404 ×5000", true}},
                                 {10.0005, {"HTTP → 403 ×5000", true}},
                                 {15, {"HTTP → 404 ×5000", true}},
                                 {15.0005, {"HTTP → 403 ×5000", true}},
                                 {20, {"HTTP → 400", true}},
                             }));
    // A method as long as a path is cut too.
    EXPECT_EQ(RequestLog::refused("404", QString(100, u'G'), "/").line(),
              "HTTP " + QString(RequestLog::maxMethodCharacters, u'G') + "… / → 404");
}

} // namespace
