/*
 * Measures parsing the notes out of whole decks on disk against the bare cost of reading the same
 * archive parts. Both benchmarks share decks that are generated, written to a temporary folder and
 * parsed back once as a check before any timing. Each run picks its deck by slide count, and the
 * difference between the two timings approximates the XML work.
 */
#include "PptxNotesParser.h"
#include "ZipArchive.h"
#include "support/Fixtures/PptxBuilder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// About 200 Chinese characters of notes a slide, in four paragraphs.
QStringList notesFor(int slide)
{
    static const QString sentence = QStringLiteral(
        "各位同事大家好今天我们来回顾本季度的产品进展重点介绍用户增长渠道优化以及下一阶段的研发计划请大家留意图表中的关键数据");
    QStringList paragraphs;
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
        QString text;
        // The start shifts with slide and paragraph, so neighbouring texts differ: slide 2,
        // paragraph 1 begins at character 27, and the modulo wraps at the sentence's end.
        for (int i = 0; i < 50; ++i)
            text += sentence[(slide * 7 + paragraph * 13 + i) % sentence.size()];
        paragraphs.append(text);
    }
    return paragraphs;
}

struct Deck
{
    // Declared before path, whose initializer calls folder.filePath(); the directory is deleted
    // along with the Deck.
    QTemporaryDir folder;
    QString path;
    // The parts one parse reads.
    QStringList parts{QStringLiteral("ppt/presentation.xml"), QStringLiteral("ppt/_rels/presentation.xml.rels")};

    explicit Deck(int slideCount) : path(folder.filePath(QStringLiteral("deck-%1.pptx").arg(slideCount)))
    {
        QList<PptxBuilder::Slide> slides;
        for (int slide = 1; slide <= slideCount; ++slide) {
            slides.append({slide, notesFor(slide)});
            parts << QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide)
                  << QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(slide);
        }
        if (!PptxBuilder::deck(slides).write(path))
            qFatal("cannot build the deck");
        const auto deck = PptxNotesParser::parseFile(path);
        // Only the last slide's notes are checked: 4 paragraphs of 50 characters make at least
        // 200.
        if (deck.totalPages != slideCount || deck.notes.value(slideCount).size() < 200)
            qFatal("the deck did not read back");
    }
};

// Decks of 300 and 2,000 slides, built once each.
const Deck &deck(int slideCount)
{
    // The first call builds both decks, whichever is asked for; any count other than 300 gets the
    // large one.
    static const Deck small(300);
    static const Deck large(2000);
    return slideCount == 300 ? small : large;
}

void ParseFile(benchmark::State &state)
{
    const QString &path = deck(int(state.range(0))).path;
    for (auto _ : state)
        benchmark::DoNotOptimize(PptxNotesParser::parseFile(path));
}
BENCHMARK(ParseFile)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under it: the archive opened and listed, and the same parts read into memory,
// nothing parsed.
void ReadPartsOnly(benchmark::State &state)
{
    const ZipArchive::Limits limits{.entries = PptxNotesParser::maxEntries,
                                    .entryBytes = PptxNotesParser::maxPartBytes,
                                    .totalBytes = PptxNotesParser::maxDeckBytes};
    const Deck &read = deck(int(state.range(0)));
    for (auto _ : state) {
        auto archive = ZipArchive::openFile(read.path, limits);
        for (const QString &part : read.parts)
            benchmark::DoNotOptimize(archive->read(part));
    }
    // Two parts for the presentation and two per slide: 602 for 300 slides, 4002 for 2,000.
    state.counters["parts"] = double(read.parts.size());
}
BENCHMARK(ReadPartsOnly)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Built ahead of the runs, so a bad deck aborts through qFatal before anything is measured.
    deck(300);
    deck(2000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
