#include "ProcessRunner.h"

#include <QElapsedTimer>
#include <QProcess>

namespace ProcessRunner {

ProcessResult run(const QString &program, const QStringList &arguments, const ProcessOptions &options)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (options.mergeChannels)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(10000)) {
        result.startError = process.errorString();
        return result;
    }
    result.started = true;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    QElapsedTimer elapsed;
    elapsed.start();
    const auto drain = [&] {
        result.standardOutput += process.readAllStandardOutput();
        result.standardError += process.readAllStandardError();
        if (options.outputCap && result.standardOutput.size() > *options.outputCap) {
            result.capped = true;
            result.standardOutput.truncate(*options.outputCap);
        }
    };
    while (process.state() != QProcess::NotRunning) {
        int wait = 100;
        if (options.timeout) {
            const qint64 left = static_cast<qint64>(*options.timeout * 1000.0) - elapsed.elapsed();
            if (left <= 0) {
                result.timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<qint64>(left, 100));
        }
        process.waitForReadyRead(wait);
        drain();
        if (result.capped)
            break;
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        drain();
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    return result;
}

} // namespace ProcessRunner
