// Notes of a whole deck are packetized again on every deck change: a 120-page deck of about
// 200 Chinese characters a page must stay far below a frame of the sync loop.
#include "ScriptPacketizer.h"

#include <benchmark/benchmark.h>

namespace {

QMap<qint64, QString> chineseDeck(int pages, int charactersPerPage)
{
    const QString sentence = QStringLiteral("各位好，今天我们讨论产品路线图与季度目标。\r\n");
    QMap<qint64, QString> notes;
    for (int page = 1; page <= pages; ++page) {
        QString text;
        while (text.size() < charactersPerPage)
            text += sentence;
        notes.insert(page, text.left(charactersPerPage));
    }
    return notes;
}

void PacketizeDeck(benchmark::State &state)
{
    const QMap<qint64, QString> notes = chineseDeck(120, 200);
    const qint64 budget = ScriptPacketizer::computeMaxChunkBytes(state.range(0));
    for (auto _ : state) {
        qsizetype frames = 0;
        for (auto it = notes.begin(); it != notes.end(); ++it)
            frames += ScriptPacketizer::packetize(it.key(), it.value(), budget).size();
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(PacketizeDeck)->Arg(36)->Arg(180)->Arg(512)->Unit(benchmark::kMicrosecond);

void DeckSignature(benchmark::State &state)
{
    const QMap<qint64, QString> notes = chineseDeck(120, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptPacketizer::deckSignature(120, notes));
}
BENCHMARK(DeckSignature)->Unit(benchmark::kMicrosecond);

// One long page: the time grows linearly with the page's length, not quadratically.
void PacketizeLongPage(benchmark::State &state)
{
    const QString page = chineseDeck(1, int(state.range(0))).value(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptPacketizer::packetize(1, page, 164));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(PacketizeLongPage)->Range(1000, 64000)->Complexity()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
