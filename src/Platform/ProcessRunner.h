#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

// Ends the runs that use it, from any thread: each child (with whatever it started) is asked
// to end, then killed after `ProcessRunner::terminationGrace`. Once cancelled it stays so,
// and a run that uses it later ends before it starts. Each service that runs programs holds
// one and cancels it when it stops.
class ProcessCancellation final
{
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

struct ProcessOptions
{
    // Seconds until the child is ended; absent waits for it however long it takes.
    std::optional<double> timeout;
    // Bytes kept of standard output, and of standard error; past it on either the child is
    // ended and the run is capped.
    std::optional<qint64> outputCap;
    QByteArray standardInput;
    QString workingDirectory;
    // Standard error joined into standard output in the order written, as one pipe.
    bool mergeChannels = false;
    // Ends the run early, as its owner stops.
    std::shared_ptr<const ProcessCancellation> cancellation;
};

struct ProcessResult
{
    bool started = false;
    // Ended before it finished by itself: its time ran out, or it was cancelled (which sets
    // `cancelled` as well).
    bool timedOut = false;
    bool cancelled = false;
    bool capped = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Why the program did not start; empty once it started.
    QString startError;

    // Started, ran to its end by itself and exited 0.
    bool succeeded() const { return started && !timedOut && !capped && !crashed && exitCode == 0; }
};

// Runs a child process to its end on the calling thread, reading its output while it runs
// (a full pipe would stall it). The program is run directly, never through a shell, in a
// process group of its own, so that ending it ends what it started too; on Linux it is also
// asked to end should this process die without ending it.
namespace ProcessRunner {

// Between asking a child to end and killing it.
inline constexpr double terminationGrace = 0.5;

ProcessResult run(const QString &program, const QStringList &arguments, const ProcessOptions &options = {});

// The environment a child starts with: this process's, less the variables through which a
// user's shell settings would change what the programs run here do (their default options,
// the device or server they talk to); the locale and the rest stay.
QProcessEnvironment childEnvironment(const QProcessEnvironment &environment);

} // namespace ProcessRunner
