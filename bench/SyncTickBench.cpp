// The sync loop fires every 0.4 s on the main thread, which also draws the console: one tick
// (overdue forwards, the snapshot request, the snapshot handler with the console and the
// glasses brought up to date) must cost the main thread next to nothing. Real threads here:
// the CPU column is the main thread's own time per tick; the fake Keynote answers on the
// controller's queue and the simulated glasses on the link's.
#include "Coordinator/AppDelegate.h"

#include "QtScheduler.h"
#include "support/Rigs/FakeFacilities.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {

// The coordinator's threads for real, made before the fakes that run on them.
struct RealQueues
{
    MainThreadScheduler main;
    SerialQueue linkQueue{QStringLiteral("com.quor.mivodrane.ble")};
    SerialQueue serialLookupQueue{QStringLiteral("com.quor.mivodrane.serial.lookup")};
    SerialQueue officeQueue{QStringLiteral("com.quor.mivodrane.office-control")};
    SerialQueue background{QStringLiteral("background")};
    SerialQueue relayQueue{QString::fromLatin1(RelayClient::queueLabel)};
};

struct RealThreadsRig : RealQueues, FakeFacilities
{
    std::shared_ptr<AppDelegate> app;
    bool ready = false;

    RealThreadsRig() : FakeFacilities(linkQueue, relayQueue)
    {
        glasses->latency = 0.001;
        glasses->ackDelay = 0.001;
        radio->advertisingInterval = 0.01;
        QStringList notes;
        for (int page = 1; page <= 40; ++page)
            notes.append(QStringLiteral("第 %1 页的讲稿，大约两行字。").arg(page));
        openKeynote(QStringLiteral("季度回顾"), notes, true);

        app = AppDelegate::create(environment({main, linkQueue, serialLookupQueue, officeQueue, background, relayQueue}));
        // Wired and connected, but without the loop's own timer: the benchmark is the loop.
        app->wireServices();
        app->ble().start();
        ready = QTest::qWaitFor([this] { return app->vm().isConnected(); }, 5000);
        tick();
        ready = ready && QTest::qWaitFor([this] { return app->vm().notesSyncedCount() == 40; }, 5000);
    }

    ~RealThreadsRig()
    {
        app.reset();
        for (SerialQueue *queue : {&linkQueue, &serialLookupQueue, &officeQueue, &background, &relayQueue}) {
            queue->sync([] {});
            queue->stop();
        }
    }

    // One tick, waiting (asleep) until its snapshot has been handled on this thread.
    void tick()
    {
        QEventLoop handled;
        app->onSyncTick();
        // The controller's queue is serial: this runs after the snapshot was read and its
        // answer posted here, so the loop ends right after the handler.
        officeQueue.post([this, &handled] { main.post([&handled] { handled.quit(); }); });
        handled.exec();
    }
};

// Made in main, after the application object and gone before it.
RealThreadsRig *currentRig = nullptr;

RealThreadsRig &rig()
{
    return *currentRig;
}

void SyncTickSteadyDeck(benchmark::State &state)
{
    RealThreadsRig &r = rig();
    if (!r.ready)
        state.SkipWithError("the glasses did not connect");
    for (auto _ : state)
        r.tick();
    state.counters["page"] = static_cast<double>(r.app->currentState().page);
}

// The presenter moves on in the application between every two ticks: the handler updates
// the console and writes the page state to the glasses each time.
void SyncTickPageTurns(benchmark::State &state)
{
    RealThreadsRig &r = rig();
    if (!r.ready)
        state.SkipWithError("the glasses did not connect");
    qint64 slide = 1;
    for (auto _ : state) {
        state.PauseTiming();
        slide = slide % 40 + 1;
        r.scripts.keynote.slide = slide;
        state.ResumeTiming();
        r.tick();
    }
    state.counters["frames"] = static_cast<double>(r.glasses->pageStateFrames().size());
}

} // namespace

BENCHMARK(SyncTickSteadyDeck)->Unit(benchmark::kMicrosecond);
BENCHMARK(SyncTickPageTurns)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RealThreadsRig rig;
    currentRig = &rig;
    benchmark::RunSpecifiedBenchmarks();
    currentRig = nullptr;
    benchmark::Shutdown();
    return 0;
}
