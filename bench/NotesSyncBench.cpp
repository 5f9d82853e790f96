// The whole deck's notes through simulated glasses that answer each write with response after
// 30 ms, one write at a time, as a real LE connection carries them. The link keeps one notes
// frame in flight, so the floor is frames x 30 ms; "ratio" is floor / measured, 1 when nothing
// but the notes holds the link. The second run drags the brightness slider through the whole
// delivery (60 events a second, each value twice, as a held key repeats it): the display
// settings then share the link with the notes, and must neither starve nor restart them.
// "slider_lag" is how long after the slider moves the glasses hold its value or a newer one
// (the display write acknowledged), over every move of the run, at the median and the 95th
// percentile.
#include "ScriptPacketizer.h"
#include "support/Fixtures/SampleDeck.h"
#include "support/Glasses/SimulatedLink.h"

#include <benchmark/benchmark.h>
#include <algorithm>

namespace {

constexpr double ackDelay = 0.030;
constexpr double sliderStep = 0.016;
constexpr qint64 pages = 120;
constexpr qint64 currentPage = 37;
// Virtual seconds a delivery may take before it counts as never done.
constexpr double deliveryCap = 300;

struct SliderMove
{
    double at;
    qint64 brightness;
};

// Seconds from each move until the glasses held the value of that move or of a later one.
std::vector<double> sliderLags(const std::vector<SliderMove> &moves, const SimulatedLink &sim)
{
    // The move each held display write carried: the latest with its value before it went out.
    std::vector<double> heldAfter(moves.size(), -1); // earliest hold of a move at or after it
    for (const auto &write : sim.glasses->writes) {
        if (!write.heldSince || !write.value.startsWith("b="))
            continue;
        const auto settings = DisplaySettings::parse(QString::fromUtf8(write.value));
        const double sent = sim.at(write.at);
        for (size_t i = moves.size(); i-- > 0;) {
            if (moves[i].at <= sent && moves[i].brightness == settings->brightnessPercent) {
                const double held = sim.at(*write.heldSince);
                if (heldAfter[i] < 0 || held < heldAfter[i])
                    heldAfter[i] = held;
                break;
            }
        }
    }
    std::vector<double> lags;
    double earliest = -1;
    for (size_t i = moves.size(); i-- > 0;) {
        if (heldAfter[i] >= 0 && (earliest < 0 || heldAfter[i] < earliest))
            earliest = heldAfter[i];
        if (earliest >= 0)
            lags.push_back(earliest - moves[i].at);
    }
    std::sort(lags.begin(), lags.end());
    return lags;
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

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
    std::vector<SliderMove> moves;
    for (auto _ : state) {
        sim.glasses->writes.clear();
        moves.clear();
        began = sim.now();
        const int before = deliveries;
        TimerHandle slider;
        if (sliding) {
            slider = sim.loop.main().repeat(sliderStep, [&] {
                // 10 up to 100 and down again, each value sent twice.
                const qint64 step = (sliderEvents++ / 2) % 180;
                const qint64 brightness = step < 90 ? 10 + step : 190 - step;
                if (brightness != display.brightnessPercent)
                    moves.push_back({sim.now(), brightness});
                display.brightnessPercent = brightness;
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
    if (sliding) {
        const std::vector<double> lags = sliderLags(moves, sim);
        state.counters["slider_moves"] = static_cast<double>(moves.size());
        state.counters["slider_lag_p50_ms"] = 1000 * percentile(lags, 0.50);
        state.counters["slider_lag_p95_ms"] = 1000 * percentile(lags, 0.95);
    }
}

} // namespace

BENCHMARK(NotesSync120Pages)->ArgName("sliding")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
