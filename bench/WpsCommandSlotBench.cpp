// The add-on polls the bridge's command slot; a command the coordinator queues must be in
// the slot for the very next poll. Each round queues QUOR_SLOT_POLLS commands (2,000 unless
// told), each followed at once by one poll, as the add-on's 150 ms poll may come, and counts
// the polls answered with the slot as it was before the command ("missed"), with the bridge's
// thread free to run beside this one or sharing this one's processor. It also times what
// queuing costs the main thread.
#include "QtBenchmarkMain.h"
#include "support/Http/RunningWpsBridge.h"
#include "support/Time/OneProcessor.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

int pollsPerRound()
{
    const int told = std::atoi(qgetenv("QUOR_SLOT_POLLS").constData());
    return told > 0 ? told : 2000;
}

// A listening bridge that keeps no log lines, or none when it did not start.
std::unique_ptr<RunningWpsBridge> startBridge(benchmark::State &state)
{
    auto rig = std::make_unique<RunningWpsBridge>();
    if (!rig->start()) {
        state.SkipWithError("the WPS bridge did not start");
        return nullptr;
    }
    rig->bridge->onLog = {};
    return rig;
}

void PollRightAfterQueuing(benchmark::State &state)
{
    // Made before the bridge, so that its thread starts on the same processor.
    std::optional<OneProcessor> pinned;
    if (state.range(0) == 1)
        pinned.emplace();
    const auto rig = startBridge(state);
    if (!rig)
        return;
    const QByteArray poll = rig->request("GET", "/api/wps-command");
    const int polls = pollsPerRound();
    qint64 missed = 0;
    qint64 sequence = 0;
    for (auto _ : state) {
        for (int i = 0; i < polls; ++i) {
            rig->bridge->enqueueCommand(i % 2 == 0 ? QStringLiteral("next") : QStringLiteral("prev"));
            ++sequence;
            const QJsonObject slot = QJsonDocument::fromJson(exchange(rig->port, poll).body).object();
            if (slot.value(QStringLiteral("sequence")).toInteger() != sequence)
                ++missed;
        }
        // The log lines and expiries the bridge posted here, taken in between rounds.
        QCoreApplication::processEvents();
    }
    state.counters["polls"] = benchmark::Counter(double(polls) * double(state.iterations()));
    state.counters["missed"] = benchmark::Counter(double(missed));
    state.counters["pinned"] = benchmark::Counter(pinned && pinned->isPinned() ? 1 : 0);
}
BENCHMARK(PollRightAfterQueuing)->ArgName("oneProcessor")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void QueueACommand(benchmark::State &state)
{
    const auto rig = startBridge(state);
    if (!rig)
        return;
    int queued = 0;
    for (auto _ : state) {
        rig->bridge->enqueueCommand(QStringLiteral("next"));
        // Each command's expiry is a timer on this thread: let them go now and then.
        if (++queued % 1000 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(QueueACommand)->Unit(benchmark::kNanosecond);

} // namespace

QUOR_QT_BENCHMARK_MAIN()
