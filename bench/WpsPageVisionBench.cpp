// Reading WPS's page counter out of window captures with Tesseract: the time of one
// recognition, and how often the counter of a drawn window is read right, with a wrong page,
// with the right page but a wrong count, or not at all, with the count of the file WPS has
// open and without it. The windows come from a fixed seed (tests/support/Fixtures/
// WpsWindowScenes): the common Mac setup in light and in dark, and a mixed set.
//
// QUOR_JOBS sets how many recognitions run at once (4 unless set); with QUOR_BENCH_MISSES set
// to a folder, every window not read right is written there as a PNG with what was read.
#include "TesseractTextRecognizer.h"
#include "Wps/WpsPageVision.h"
#include "support/Fixtures/WpsWindowScenes.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <functional>
#include <thread>

namespace {

using WpsWindowScenes::Scene;
using WpsWindowScenes::Theme;

constexpr quint32 seed = 20250325;
constexpr int scenesPerSet = 1000;

int jobs()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("QUOR_JOBS", &ok);
    return ok && set > 0 ? set : 4;
}

TesseractTextRecognizer &recognizer()
{
    static TesseractTextRecognizer engine;
    return engine;
}

void RecognizeCounter(benchmark::State &state, Theme theme)
{
    const std::vector<Scene> scenes = WpsWindowScenes::commonMacSetup(theme, 8, seed);
    std::vector<QImage> captures;
    for (const Scene &scene : scenes)
        captures.push_back(WpsWindowScenes::render(scene));
    WpsPageVision::recognizeCounter(recognizer(), captures[0]); // loads the models
    size_t i = 0;
    for (auto _ : state) {
        const Scene &scene = scenes[i % scenes.size()];
        benchmark::DoNotOptimize(WpsPageVision::recognizeCounter(recognizer(), captures[i % captures.size()], scene.total));
        ++i;
    }
}
BENCHMARK_CAPTURE(RecognizeCounter, commonMacLight, Theme::light)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RecognizeCounter, commonMacDark, Theme::dark)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class Outcome { right, wrongPage, wrongCount, none };

Outcome outcome(const std::optional<WpsPageVision::Reading> &reading, const Scene &scene)
{
    if (!reading)
        return Outcome::none;
    if (reading->page != scene.page)
        return Outcome::wrongPage;
    return reading->total == scene.total ? Outcome::right : Outcome::wrongCount;
}

void keepMiss(const QString &folder, const QString &set, size_t index, const QImage &capture, const Scene &scene,
              const std::optional<WpsPageVision::Recognition> &recognition, bool countKnown)
{
    const auto reading = recognition ? recognition->reading : std::nullopt;
    const QString read = reading ? QStringLiteral("%1-%2").arg(reading->page).arg(reading->total) : QStringLiteral("none");
    const QString name = QStringLiteral("%1/%2-%3-%4-read-%5-%6.png")
                             .arg(folder, set)
                             .arg(index, 4, 10, QLatin1Char('0'))
                             .arg(countKnown ? QStringLiteral("known") : QStringLiteral("unknown"), read,
                                  scene.theme == Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
    capture.save(name);
    QFile notes(QString(name).replace(QStringLiteral(".png"), QStringLiteral(".txt")));
    if (notes.open(QIODevice::WriteOnly))
        notes.write((WpsWindowScenes::describe(scene) + QStringLiteral("\nread: ")
                     + (recognition ? recognition->text : QStringLiteral("(no crop)")) + u'\n')
                        .toUtf8());
}

// Both readings of each window, with and without the count, on `jobs()` threads of one
// recogniser each.
void ReadingAccuracy(benchmark::State &state, const char *set, std::function<std::vector<Scene>()> make)
{
    const std::vector<Scene> scenes = make();
    const QString misses = qEnvironmentVariable("QUOR_BENCH_MISSES");
    if (!misses.isEmpty())
        QDir().mkpath(misses);
    for (auto _ : state) {
        // [count known][outcome]
        std::atomic<int> counts[2][4] = {};
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int j = 0; j < jobs(); ++j) {
            workers.emplace_back([&] {
                TesseractTextRecognizer engine;
                for (size_t i = next++; i < scenes.size(); i = next++) {
                    const Scene &scene = scenes[i];
                    const QImage capture = WpsWindowScenes::render(scene);
                    for (const bool known : {true, false}) {
                        const auto recognition =
                            WpsPageVision::recognizeCounter(engine, capture, known ? scene.total : 0);
                        const auto reading = recognition ? recognition->reading : std::nullopt;
                        const Outcome result = outcome(reading, scene);
                        ++counts[known][static_cast<int>(result)];
                        if (result != Outcome::right && !misses.isEmpty())
                            keepMiss(misses, QString::fromLatin1(set), i, capture, scene, recognition, known);
                    }
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        const double all = static_cast<double>(scenes.size());
        const char *names[4] = {"right%", "wrongPage%", "wrongCount%", "none%"};
        for (const bool known : {true, false}) {
            for (int o = 0; o < 4; ++o)
                state.counters[std::string(known ? "known." : "unknown.") + names[o]] = 100.0 * counts[known][o] / all;
        }
    }
}
BENCHMARK_CAPTURE(ReadingAccuracy, commonMacLight, "commonMacLight",
                  [] { return WpsWindowScenes::commonMacSetup(Theme::light, scenesPerSet, seed); })
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadingAccuracy, commonMacDark, "commonMacDark",
                  [] { return WpsWindowScenes::commonMacSetup(Theme::dark, scenesPerSet, seed + 1); })
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadingAccuracy, mixed, "mixed", [] { return WpsWindowScenes::mixedSetup(scenesPerSet, seed + 2); })
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
