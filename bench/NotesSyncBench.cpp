// The whole deck's notes through simulated glasses that acknowledge each write after 30 ms:
// the link keeps one frame in flight, so the floor is frames x 30 ms, and the pump between
// an acknowledgement and the next write must add nothing to it.
#include "support/Fixtures/SampleDeck.h"
#include "support/Glasses/SimulatedLink.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double ackDelay = 0.030;
constexpr qint64 pages = 120;
constexpr qint64 currentPage = 37;

void NotesSync120Pages(benchmark::State &state)
{
    const QMap<qint64, QString> deck = sampleDeck(pages, 200);
    SimulatedLink sim;
    sim.glasses->ackDelay = ackDelay;
    sim.makeLink();
    int deliveries = 0;
    sim.link->onLog = [&](const QString &line) {
        if (line.startsWith(QStringLiteral("讲稿全量同步完成")))
            ++deliveries;
    };
    sim.start();
    if (!sim.runUntilReady()) {
        state.SkipWithError("the simulated glasses did not connect");
        return;
    }

    double began = 0;
    double toWholeDeck = 0;
    for (auto _ : state) {
        sim.glasses->writes.clear();
        began = sim.now();
        const int before = deliveries;
        sim.link->syncScripts(pages, deck, currentPage, true);
        if (!sim.loop.runUntil([&] { return deliveries > before; }, 600)) {
            state.SkipWithError("the deck was not delivered");
            return;
        }
        toWholeDeck = sim.now() - began;
    }

    // The last delivery, as the glasses saw it. The current page is whole on the glasses
    // once its last frame is acknowledged.
    if (sim.glasses->notes() != deck)
        state.SkipWithError("the glasses did not get every page's notes exactly");
    const QByteArray currentPrefix = QByteArray("#S") + QByteArray::number(currentPage) + ',';
    qsizetype frames = 0;
    qsizetype currentPageFrames = 0;
    double toCurrentPage = 0;
    for (const auto &write : sim.glasses->writes) {
        if (write.characteristic != BleProtocol::scriptUUID)
            continue;
        ++frames;
        if (write.value.startsWith(currentPrefix)) {
            ++currentPageFrames;
            if (write.value.left(write.value.indexOf('\n')).endsWith(",1"))
                toCurrentPage = sim.at(write.at) + ackDelay - began;
        }
    }
    const double floor = static_cast<double>(frames) * ackDelay;
    const double currentFloor = static_cast<double>(currentPageFrames) * ackDelay;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["current_page_s"] = toCurrentPage;
    state.counters["current_page_floor_s"] = currentFloor;
    state.counters["whole_deck_s"] = toWholeDeck;
    state.counters["whole_deck_floor_s"] = floor;
    state.counters["ratio"] = toWholeDeck / floor;
    state.counters["current_ratio"] = toCurrentPage / currentFloor;
}

} // namespace

BENCHMARK(NotesSync120Pages)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
