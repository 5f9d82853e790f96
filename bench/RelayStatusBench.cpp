// The relay's copy of the presenter snapshot is rebuilt on the main thread at every sync and
// pace tick (3.5 times a second), so building it must cost next to nothing next to the tick.
#include "QtBenchmarkMain.h"
#include "Coordinator/AppDelegate.h"
#include "support/Fakes/MemorySettings.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

struct Console
{
    MemorySettings settings;
    ConsoleViewModel vm{settings};
    PageState state{12, 40, 0, 0, 0, 0, false, false};

    Console()
    {
        vm.setIsConnected(true);
        vm.setDocumentTitle(QStringLiteral("2026 年度战略复盘：增长、效率与组织"));
        vm.setGlassesProfileText(QStringLiteral("Halvo G2 · 640x480"));
        vm.setGlassesNickname(QStringLiteral("玳瑁二号"));
        vm.setActiveAppName(QStringLiteral("Keynote"));
    }
};

// The phone console's form, built on each of its status requests.
void RemoteSnapshot(benchmark::State &state)
{
    Console console;
    const QDateTime at = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppDelegate::remoteSnapshot({console.vm, console.state, true, true, at}));
}
BENCHMARK(RemoteSnapshot);

// The relay's text form, as every tick builds it.
void RemoteStatusStrings(benchmark::State &state)
{
    Console console;
    const QDateTime at = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppDelegate::remoteStatusStrings({console.vm, console.state, true, true, at}));
}
BENCHMARK(RemoteStatusStrings);

// The wall clock as the coordinator reads it for the "clock" key.
void LocalClockText(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
}
BENCHMARK(LocalClockText);

} // namespace

QUOR_QT_BENCHMARK_MAIN()
