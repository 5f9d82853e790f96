// Both loopback servers under load, as their clients meet them: a fresh connection for every
// request (neither the phone's browser nor the add-on keeps one), from 1, 4 or 16 clients at
// once. Each round sends QUOR_LOAD_REQUESTS requests (100,000 unless told) and reports the
// requests per second, the p50 and p99 of one request's time from connect to the server's
// close, the failed requests (refused, cut short, or not "200 OK") and the resident memory:
// at the start, right after the round, and after the servers' deadlines have passed idle
// (as it stands, and trimmed: see residentMegabytes). Run it with standard error sent away:
// the bridge logs every request, as it should, and a terminal would slow that down.
//
// The phone console answers its status route with a presenter snapshot of the real size; the
// WPS bridge answers the add-on's command poll.
#include "Coordinator/AppDelegate.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Http/RunningWpsBridge.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int requestsPerRound()
{
    const int told = std::atoi(qgetenv("QUOR_LOAD_REQUESTS").constData());
    return told > 0 ? told : 100000;
}

// Resident memory in megabytes: as it stands, and once the heaps gave what they hold free
// back to the system, which shows what is still in use rather than what malloc keeps.
struct Resident
{
    double asIs = 0;
    double trimmed = 0;
};

Resident residentMegabytes()
{
    const auto read = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        long resident = 0;
        statm >> pages >> resident;
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    };
    Resident figures;
    figures.asIs = read();
    malloc_trim(0);
    figures.trimmed = read();
    return figures;
}

// Lets the main thread, where the phone console lives and where the bridge's log lines land,
// run for a while.
void runMainThreadFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(20);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// One request on a fresh connection: connect, send, read until the server closes. True for a
// whole reply whose status line is "HTTP/1.1 200 OK".
bool oneRequest(quint16 port, const QByteArray &request)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    qsizetype sent = 0;
    while (ok && sent < request.size()) {
        const ssize_t count =
            ::send(descriptor, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (count > 0)
            sent += count;
        else if (!(count < 0 && errno == EINTR))
            ok = false;
    }
    static constexpr char expected[] = "HTTP/1.1 200 OK\r\n";
    char buffer[16384];
    qsizetype received = 0;
    bool ended = false;
    while (ok && !ended) {
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, 10000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ok = false;
            break;
        }
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ok = false;
        } else if (count == 0) {
            ended = true;
        } else {
            // Only the status line is compared; the rest is read away.
            const qsizetype compare = std::min<qsizetype>(count, qsizetype(sizeof expected - 1) - received);
            if (compare > 0 && std::memcmp(buffer, expected + received, size_t(compare)) != 0)
                ok = false;
            received += count;
        }
    }
    ::close(descriptor);
    return ok && received >= qsizetype(sizeof expected - 1);
}

struct RoundFigures
{
    int requests = 0;
    int failed = 0;
    double seconds = 0;
    std::vector<double> microseconds; // every request's time, sorted
};

// `clients` threads share `total` requests; the main thread keeps serving meanwhile.
RoundFigures runRound(quint16 port, const QByteArray &request, int clients, int total)
{
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<int> running{clients};
    std::vector<std::vector<double>> times(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            auto &mine = times[size_t(client)];
            mine.reserve(size_t(total / clients + 1));
            while (next.fetch_add(1) < total) {
                const auto before = Clock::now();
                if (!oneRequest(port, request))
                    failed.fetch_add(1);
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
            running.fetch_sub(1);
        });
    }
    // Bounded: a request that hangs gives up after ten seconds, so the round ends.
    pumpMainThreadUntil([&] { return running.load() == 0; }, 600000);
    for (auto &thread : threads)
        thread.join();
    RoundFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.requests = total;
    figures.failed = failed.load();
    for (const auto &mine : times)
        figures.microseconds.insert(figures.microseconds.end(), mine.begin(), mine.end());
    std::sort(figures.microseconds.begin(), figures.microseconds.end());
    return figures;
}

double percentile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
}

// One round against a running server, reported as the benchmark's counters.
void measure(benchmark::State &state, quint16 port, const QByteArray &request)
{
    const int clients = int(state.range(0));
    const int total = requestsPerRound();
    // A short warm-up, so the first allocations of the server and of Qt are not counted.
    runRound(port, request, clients, 200);
    runMainThreadFor(200);
    const Resident start = residentMegabytes();
    for (auto _ : state) {
        const RoundFigures figures = runRound(port, request, clients, total);
        state.SetIterationTime(figures.seconds);
        state.counters["rps"] = double(figures.requests) / figures.seconds;
        state.counters["p50_ms"] = percentile(figures.microseconds, 0.50) / 1000.0;
        state.counters["p99_ms"] = percentile(figures.microseconds, 0.99) / 1000.0;
        state.counters["failed"] = figures.failed;
    }
    const Resident end = residentMegabytes();
    // Past every connection deadline: what a leak keeps stays, what was waiting goes.
    runMainThreadFor(6000);
    const Resident idle = residentMegabytes();
    state.counters["rss_start_MB"] = start.trimmed;
    state.counters["rss_end_MB"] = end.asIs;
    state.counters["rss_idle_MB"] = idle.asIs;
    state.counters["rss_idle_trim_MB"] = idle.trimmed;
    state.counters["rss_growth_MB"] = idle.trimmed - start.trimmed;
}

// The snapshot the coordinator serves, with a deck and a pair of glasses in it.
QJsonObject presenterSnapshot()
{
    MemorySettings settings;
    ConsoleViewModel vm(settings);
    vm.setIsConnected(true);
    vm.setDocumentTitle(QStringLiteral("2026 年度战略复盘：增长、效率与组织"));
    vm.setGlassesProfileText(QStringLiteral("Halvo G2 · 640x480"));
    vm.setGlassesNickname(QStringLiteral("玳瑁二号"));
    vm.setActiveAppName(QStringLiteral("Keynote"));
    const PageState page{12, 40, 0, 0, 0, 0, false, false};
    return AppDelegate::remoteSnapshot({vm, page, true, true, QDateTime::currentDateTime()});
}

void PhoneConsoleStatus(benchmark::State &state)
{
    MainThreadScheduler mainThread;
    RunningDirectorServer rig(mainThread);
    const QJsonObject snapshot = presenterSnapshot();
    rig.server->snapshot = [snapshot] { return snapshot; };
    if (!rig.start()) {
        state.SkipWithError("the phone console did not start");
        return;
    }
    measure(state, rig.port, rig.request("GET", "/api/status"));
}
BENCHMARK(PhoneConsoleStatus)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void WpsBridgeCommandPoll(benchmark::State &state)
{
    RunningWpsBridge rig;
    if (!rig.start()) {
        state.SkipWithError("the WPS bridge did not start");
        return;
    }
    // The bridge hands every request's log line to the main thread, as it should; the
    // console keeps its own few hundred lines, so the rig keeps none.
    rig.bridge->onLog = {};
    measure(state, rig.port, rig.request("GET", "/api/wps-command"));
}
BENCHMARK(WpsBridgeCommandPoll)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
