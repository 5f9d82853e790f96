#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct ProcessOptions
{
    // Seconds until the child is killed; absent waits for it however long it takes.
    std::optional<double> timeout;
    // Bytes of standard output kept; past it the child is killed and the run is capped.
    std::optional<qint64> outputCap;
    QByteArray standardInput;
    QString workingDirectory;
    // Standard error joined into standard output in the order written, as one pipe.
    bool mergeChannels = false;
};

struct ProcessResult
{
    bool started = false;
    bool timedOut = false;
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
// (a full pipe would stall it). The program is run directly, never through a shell.
namespace ProcessRunner {
ProcessResult run(const QString &program, const QStringList &arguments,
                  const ProcessOptions &options = {});
}
