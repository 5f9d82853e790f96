// Both loopback servers under load, as their clients meet them: a fresh connection for every
// request (neither the phone's browser nor the add-on keeps one), from 1, 4 or 16 clients at
// once. Each round sends QUOR_LOAD_REQUESTS requests (100,000 unless told) and reports the
// requests per second, the p50 and p99 of one request's time from connect to the server's
// close, the failed requests (refused, cut short, or not "200 OK"), the server's processor
// time per request (cpu_us_per_req: the whole process's, less the client threads') and the
// resident memory: at the start, right after the round, and after the servers' deadlines
// have passed idle (as it stands, and trimmed: see residentMegabytes).
//
// The phone console answers its status route with a presenter snapshot of the real size; the
// WPS bridge answers the add-on's command poll. ReferenceServer is the yardstick for both: a
// minimal server of the same socket work on its own thread (accept, read the head, write a
// reply of the same bytes, close), and nothing else.
#include "QtBenchmarkMain.h"
#include "Coordinator/AppDelegate.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Http/RunningDirectorServer.h"
#include "support/Http/RunningWpsBridge.h"

#include <QApplication>
#include <QDeadlineTimer>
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
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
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
// run for a while, waiting for its events between them.
void runMainThreadFor(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    pumpMainThreadUntil([&] { return deadline.hasExpired(); }, milliseconds + 1000);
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

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct RoundFigures
{
    int requests = 0;
    int failed = 0;
    double seconds = 0;
    // Processor time of everything in the process but the clients: the server's threads,
    // and the main thread where it lives or where its log lines land.
    double serverCpuSeconds = 0;
    std::vector<double> microseconds; // every request's time, sorted
};

// `clients` threads share `total` requests; the main thread keeps serving meanwhile.
RoundFigures runRound(quint16 port, const QByteArray &request, int clients, int total)
{
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<int> running{clients};
    std::vector<std::vector<double>> times(static_cast<size_t>(clients));
    std::vector<double> clientCpu(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const double processCpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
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
            // The thread's whole life: it began in this round.
            clientCpu[size_t(client)] = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            running.fetch_sub(1);
        });
    }
    // Bounded: a request that hangs gives up after ten seconds, so the round ends.
    pumpMainThreadUntil([&] { return running.load() == 0; }, 600000);
    for (auto &thread : threads)
        thread.join();
    RoundFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.serverCpuSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;
    for (const double used : clientCpu)
        figures.serverCpuSeconds -= used;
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
        state.counters["cpu_us_per_req"] = figures.serverCpuSeconds * 1e6 / double(figures.requests);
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

// The yardstick: the same socket work and nothing more, on a thread of its own with epoll.
// It accepts, reads until the head has ended, writes `reply` whole and closes.
class ReferenceServer final
{
public:
    explicit ReferenceServer(QByteArray reply) : reply_(std::move(reply))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener_, 1024) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        watch(listener_, EPOLLIN);
        watch(stop_, EPOLLIN);
        thread_ = std::thread([this] { run(); });
    }
    ~ReferenceServer()
    {
        if (thread_.joinable()) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
        for (const auto &[descriptor, connection] : connections_)
            ::close(descriptor);
        for (const int descriptor : {listener_, stop_, epoll_})
            if (descriptor >= 0)
                ::close(descriptor);
    }
    ReferenceServer(const ReferenceServer &) = delete;
    ReferenceServer &operator=(const ReferenceServer &) = delete;

    quint16 port() const { return port_; }

private:
    struct Connection
    {
        QByteArray received;
        qsizetype sent = -1; // reading until the head has ended
    };

    void watch(int descriptor, uint32_t events, int operation = EPOLL_CTL_ADD)
    {
        epoll_event event{};
        event.events = events;
        event.data.fd = descriptor;
        ::epoll_ctl(epoll_, operation, descriptor, &event);
    }

    void run()
    {
        epoll_event events[64];
        for (;;) {
            const int count = ::epoll_wait(epoll_, events, 64, -1);
            for (int i = 0; i < count; ++i) {
                const int descriptor = events[i].data.fd;
                if (descriptor == stop_)
                    return;
                if (descriptor == listener_)
                    acceptAll();
                else
                    serve(descriptor);
            }
        }
    }

    void acceptAll()
    {
        for (;;) {
            const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor < 0)
                return;
            connections_[descriptor] = {};
            watch(descriptor, EPOLLIN);
            serve(descriptor);
        }
    }

    void serve(int descriptor)
    {
        Connection &connection = connections_[descriptor];
        char buffer[8192];
        while (connection.sent < 0) {
            const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EAGAIN)
                return;
            if (count <= 0)
                return end(descriptor);
            connection.received.append(buffer, count);
            if (connection.received.contains("\r\n\r\n"))
                connection.sent = 0;
        }
        while (connection.sent < reply_.size()) {
            const ssize_t count = ::send(descriptor, reply_.constData() + connection.sent,
                                         size_t(reply_.size() - connection.sent), MSG_NOSIGNAL);
            if (count < 0 && errno == EAGAIN) {
                watch(descriptor, EPOLLOUT, EPOLL_CTL_MOD);
                return;
            }
            if (count <= 0)
                return end(descriptor);
            connection.sent += count;
        }
        end(descriptor);
    }

    void end(int descriptor)
    {
        connections_.erase(descriptor);
        ::close(descriptor);
    }

    const QByteArray reply_;
    int listener_ = -1;
    int stop_ = -1;
    int epoll_ = -1;
    quint16 port_ = 0;
    std::unordered_map<int, Connection> connections_;
    std::thread thread_;
};

// The request each server's benchmark sends and the reply it gets, as they went on the wire.
struct Exchange
{
    QByteArray request;
    QByteArray reply;
};

Exchange phoneConsoleExchange()
{
    MainThreadScheduler mainThread;
    RunningDirectorServer rig(mainThread);
    const QJsonObject snapshot = presenterSnapshot();
    rig.server->snapshot = [snapshot] { return snapshot; };
    if (!rig.start())
        return {};
    const QByteArray request = rig.request("GET", "/api/status");
    return {request, rig.exchange(request).raw};
}

Exchange wpsBridgeExchange()
{
    RunningWpsBridge rig;
    if (!rig.start())
        return {};
    const QByteArray request = rig.request("GET", "/api/wps-command");
    return {request, exchange(rig.port, request).raw};
}

void ReferenceServerLoad(benchmark::State &state, Exchange (*exchangeOf)())
{
    const Exchange copied = exchangeOf();
    if (!copied.reply.startsWith("HTTP/1.1 200 OK\r\n")) {
        state.SkipWithError("no reply to copy");
        return;
    }
    ReferenceServer reference(copied.reply);
    if (reference.port() == 0) {
        state.SkipWithError("the reference server did not start");
        return;
    }
    state.counters["reply_bytes"] = double(copied.reply.size());
    measure(state, reference.port(), copied.request);
}
BENCHMARK_CAPTURE(ReferenceServerLoad, phoneConsole, phoneConsoleExchange)
    ->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReferenceServerLoad, wpsBridge, wpsBridgeExchange)
    ->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

QUOR_QT_BENCHMARK_MAIN()
