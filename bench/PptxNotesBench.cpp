#include "PptxNotesParser.h"
#include "UnzipRunner.h"
#include "support/Fixtures/PptxBuilder.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int slideCount = 300;

// About 200 Chinese characters of notes a slide, in four paragraphs.
QStringList notesFor(int slide)
{
    static const QString sentence = QStringLiteral(
        "各位同事大家好今天我们来回顾本季度的产品进展重点介绍用户增长渠道优化以及下一阶段的研发计划请大家留意图表中的关键数据");
    QStringList paragraphs;
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
        QString text;
        for (int i = 0; i < 50; ++i)
            text += sentence[(slide * 7 + paragraph * 13 + i) % sentence.size()];
        paragraphs.append(text);
    }
    return paragraphs;
}

struct Deck
{
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("deck-300.pptx"));
    std::vector<QStringList> unzipRuns;
    QHash<QStringList, std::optional<QByteArray>> unzipOutputs;

    Deck()
    {
        QList<PptxBuilder::Slide> slides;
        for (int slide = 1; slide <= slideCount; ++slide)
            slides.append({slide, notesFor(slide)});
        if (!PptxBuilder::deck(slides).write(path))
            qFatal("cannot build the deck");
        // The runs one parse makes, to replay them without parsing.
        const auto deck = PptxNotesParser::parseFile(path, [this](const QStringList &arguments) {
            unzipRuns.push_back(arguments);
            return unzipOutputs[arguments] = UnzipRunner()(arguments);
        });
        if (deck.totalPages != slideCount || deck.notes.value(slideCount).size() < 200)
            qFatal("the deck did not read back");
    }
};

const Deck &deck()
{
    static const Deck built;
    return built;
}

void ParseFile(benchmark::State &state)
{
    const QString &path = deck().path;
    for (auto _ : state)
        benchmark::DoNotOptimize(PptxNotesParser::parseFile(path, UnzipRunner()));
    state.counters["unzipRuns"] = double(deck().unzipRuns.size());
}
BENCHMARK(ParseFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same unzip invocations as one parse, with nothing parsed.
void BareUnzipRuns(benchmark::State &state)
{
    const UnzipRunner unzip;
    for (auto _ : state)
        for (const QStringList &arguments : deck().unzipRuns)
            benchmark::DoNotOptimize(unzip(arguments));
    state.counters["unzipRuns"] = double(deck().unzipRuns.size());
}
BENCHMARK(BareUnzipRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our side alone: the same parse with unzip's outputs served from memory.
void ParseFromMemory(benchmark::State &state)
{
    const auto &outputs = deck().unzipOutputs;
    const auto served = [&](const QStringList &arguments) { return outputs.value(arguments); };
    for (auto _ : state)
        benchmark::DoNotOptimize(PptxNotesParser::parseFile(deck().path, served));
}
BENCHMARK(ParseFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    deck();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
