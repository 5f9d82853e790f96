// How long the application takes to end after SIGTERM, with nothing in flight: the real
// quor-ppt, headless, in a home of its own, started and brought to the point where its
// services run; the time from the signal to the process's end, on a quiet machine and with
// one or two spinning threads per processor meanwhile (busy:1, busy:2). QUOR_APP_BINARY in
// the environment names another build of the application to measure.
#include "support/Fixtures/IsolatedAppEnvironment.h"
#include "support/Time/BusyMachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

namespace {

QString applicationBinary()
{
    const QString chosen = qEnvironmentVariable("QUOR_APP_BINARY");
    return chosen.isEmpty() ? QStringLiteral(QUOR_APP_BINARY) : chosen;
}

// Started, and waiting with its services running; false when it did not get there.
bool launch(QProcess &app, const QTemporaryDir &home, quint16 refusingProxyPort)
{
    // The relay and the update check go to a closed port on loopback and fail at once.
    app.setProcessEnvironment(isolatedAppEnvironment(home, refusingProxyPort));
    app.start(applicationBinary(), {});
    if (!app.waitForStarted(5000))
        return false;
    const QByteArray running = QStringLiteral("中转：中转连不上").toUtf8();
    QByteArray errors;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!errors.contains(running) && elapsed.elapsed() < 30000 && app.state() == QProcess::Running) {
        app.waitForReadyRead(100);
        errors += app.readAllStandardError();
    }
    return errors.contains(running);
}

void BM_QuitAfterSigterm(benchmark::State &state)
{
    const int spinnersPerProcessor = static_cast<int>(state.range(0));
    // A port nobody listens on: bound once, then closed.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 refusing = closed.serverPort();
    closed.close();
    double slowest = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess app;
        if (!launch(app, home, refusing)) {
            state.SkipWithError("the application did not start");
            break;
        }
        std::optional<BusyMachine> load;
        if (spinnersPerProcessor > 0)
            load.emplace(spinnersPerProcessor);
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        app.waitForFinished(30000);
        const double seconds = static_cast<double>(quitting.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        load.reset();
    }
    state.counters["slowest_ms"] = slowest * 1000;
}

} // namespace

BENCHMARK(BM_QuitAfterSigterm)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
