// The whole deck's notes through simulated glasses that answer each write with response after
// 30 ms, one write at a time, as a real LE connection carries them. The link keeps one notes
// frame in flight, so the floor is frames x 30 ms; "ratio" is floor / measured, 1 when nothing
// but the notes holds the link. The second run drags the brightness slider through the whole
// delivery (60 events a second, each value twice, as a held key repeats it): the display
// settings then share the link with the notes, and must neither starve nor restart them.
#include "ScriptPacketizer.h"
#include "support/Fixtures/SampleDeck.h"
#include "support/Glasses/SimulatedLink.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double ackDelay = 0.030;
constexpr double sliderStep = 0.016;
constexpr qint64 pages = 120;
constexpr qint64 currentPage = 37;
// Virtual seconds a delivery may take before it counts as never done.
constexpr double deliveryCap = 300;

void NotesSync120Pages(benchmark::State &state)
{
    const bool sliding = state.range(0) != 0;
    const QMap<qint64, QString> deck = sampleDeck(pages, 200);
    const PageState page(currentPage, pages, 0, 0, 0, 0, false, false);
    DisplaySettings display = DisplaySettings::defaults();
    SimulatedLink sim;
    sim.glasses->ackDelay = ackDelay;
    sim.makeLink();
    int deliveries = 0;
    int writeTimeouts = 0;
    sim.link->onLog = [&](const QString &line) {
        if (line.startsWith(QStringLiteral("讲稿全量同步完成")))
            ++deliveries;
    };
    // What the coordinator does on every connection.
    sim.link->onStatusChanged = [&](bool connected, const QString &text) {
        if (text.startsWith(QStringLiteral("讲稿写入超时")))
            ++writeTimeouts;
        if (!connected)
            return;
        sim.link->sendDisplaySettings(display);
        sim.link->sendPageState(page, true);
        sim.link->syncScripts(pages, deck, currentPage, false);
    };
    sim.start();
    if (!sim.runUntilReady()) {
        state.SkipWithError("the simulated glasses did not connect");
        return;
    }
    sim.loop.runFor(1);

    double began = 0;
    double toWholeDeck = 0;
    qint64 sliderEvents = 0;
    for (auto _ : state) {
        sim.glasses->writes.clear();
        began = sim.now();
        const int before = deliveries;
        TimerHandle slider;
        if (sliding) {
            slider = sim.loop.main().repeat(sliderStep, [&] {
                // 10 up to 100 and down again, each value sent twice.
                const qint64 step = (sliderEvents++ / 2) % 180;
                display.brightnessPercent = step < 90 ? 10 + step : 190 - step;
                sim.link->sendDisplaySettings(display);
            });
        }
        sim.link->syncScripts(pages, deck, currentPage, true);
        const bool delivered = sim.loop.runUntil([&] { return deliveries > before; }, deliveryCap);
        slider.cancel();
        toWholeDeck = delivered ? sim.now() - began : 0;
        sim.loop.runFor(1);
    }

    // The last delivery, as the glasses saw it. The current page is whole on the glasses
    // once its last frame is acknowledged.
    if (toWholeDeck > 0 && sim.glasses->notes() != deck)
        state.SkipWithError("the glasses did not get every page's notes exactly");
    const QByteArray currentPrefix = QByteArray("#S") + QByteArray::number(currentPage) + ',';
    qsizetype frames = 0;
    qsizetype displayWrites = 0;
    double toCurrentPage = 0;
    for (const auto &write : sim.glasses->writes) {
        if (write.value.startsWith("b="))
            ++displayWrites;
        if (write.characteristic != BleProtocol::scriptUUID)
            continue;
        ++frames;
        if (toCurrentPage == 0 && write.value.startsWith(currentPrefix) &&
            write.value.left(write.value.indexOf('\n')).endsWith(",1"))
            toCurrentPage = sim.at(write.at) + ackDelay - began;
    }
    // One delivery's frames: frames sent beyond them belong to a delivery that was restarted.
    qsizetype deckFrames = 0;
    for (auto it = deck.cbegin(); it != deck.cend(); ++it)
        deckFrames += ScriptPacketizer::packetize(it.key(), it.value(), 180).size();
    const double floor = static_cast<double>(deckFrames) * ackDelay;
    const double currentFloor =
        static_cast<double>(ScriptPacketizer::packetize(currentPage, deck.value(currentPage), 180).size()) * ackDelay;
    state.counters["frames"] = static_cast<double>(deckFrames);
    state.counters["frames_sent"] = static_cast<double>(frames);
    state.counters["display_writes"] = static_cast<double>(displayWrites);
    state.counters["write_timeouts"] = static_cast<double>(writeTimeouts);
    state.counters["current_page_s"] = toCurrentPage;
    state.counters["whole_deck_s"] = toWholeDeck;
    state.counters["whole_deck_floor_s"] = floor;
    state.counters["ratio"] = toWholeDeck > 0 ? floor / toWholeDeck : 0;
    state.counters["current_ratio"] = toCurrentPage > 0 ? currentFloor / toCurrentPage : 0;
}

} // namespace

BENCHMARK(NotesSync120Pages)->ArgName("sliding")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
