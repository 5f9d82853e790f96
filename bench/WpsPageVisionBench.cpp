// Reading WPS's page counter out of a window capture with Tesseract: the time of one
// recognition (crop, fast pass, the status line read alone, and the accurate pass when the
// fast one reads no counter), and how often a rendered counter is read right, wrong (and of
// those, with a wrong page) or not at all, with the count of the file WPS has open and without.
#include "TesseractTextRecognizer.h"
#include "Wps/WpsPageVision.h"
#include "support/Fixtures/WindowImages.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

TesseractTextRecognizer &recognizer()
{
    static TesseractTextRecognizer engine;
    return engine;
}

void RecognizeCounter(benchmark::State &state)
{
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const QImage capture =
        WindowImages::wpsWindowWithStatus(size, QStringLiteral("幻灯片 12 / 34    中文(中国)    备注"));
    WpsPageVision::recognizeCounter(recognizer(), capture); // loads the models
    for (auto _ : state) {
        const auto recognition = WpsPageVision::recognizeCounter(recognizer(), capture);
        if (!recognition || recognition->reading != WpsPageVision::Reading{12, 34}) {
            state.SkipWithError("the counter was not read");
            return;
        }
    }
}
BENCHMARK(RecognizeCounter)->Args({2200, 1400})->Args({1600, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

// Counters of random decks in the status texts WPS shows, on five window sizes.
void ReadingAccuracy(benchmark::State &state)
{
    const QStringList formats{"幻灯片 %1 / %2    中文(中国)", "备注 %1 / %2", "幻灯片 %1 / %2  备注  批注",
                              "第 %1 / %2 页", "幻灯片 %1 / %2   Office 主题", "%1 / %2", "幻灯片 %1/%2"};
    const QList<QSize> sizes{{2200, 1400}, {1600, 1000}, {1800, 1200}, {1400, 900}, {2200, 1300}};
    constexpr int samples = 140;
    for (auto _ : state) {
        QRandomGenerator random(7);
        int right = 0;
        int wrong = 0;
        int wrongPages = 0;
        for (int i = 0; i < samples; ++i) {
            const int total = random.bounded(1, 200);
            const int page = random.bounded(1, total + 1);
            const QImage capture = WindowImages::wpsWindowWithStatus(
                sizes[i % sizes.size()], formats[i % formats.size()].arg(page).arg(total));
            // With the file's count when the file WPS has open was read, as the application does.
            const auto reading =
                WpsPageVision::recognizeCounter(recognizer(), capture, state.range(0) ? total : 0)->reading;
            if (reading == WpsPageVision::Reading{page, total})
                ++right;
            else if (reading)
                ++wrong;
            if (reading && reading->page != page)
                ++wrongPages;
        }
        state.counters["right%"] = 100.0 * right / samples;
        state.counters["wrong%"] = 100.0 * wrong / samples;
        state.counters["wrongPage%"] = 100.0 * wrongPages / samples;
        state.counters["none%"] = 100.0 * (samples - right - wrong) / samples;
    }
}
BENCHMARK(ReadingAccuracy)->ArgName("fileCount")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
