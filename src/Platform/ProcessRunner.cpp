#include "ProcessRunner.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

namespace ProcessRunner {

namespace {

// How often a run looks at its cancellation while the child neither writes nor ends.
constexpr int checkMilliseconds = 25;

int milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

// The child and whatever it started: it leads a process group of its own.
void signalChild(const QProcess &process, int signal)
{
    const auto pid = static_cast<pid_t>(process.processId());
    if (pid <= 0)
        return;
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

// Runs in the child before it becomes the program: a process group of its own, so that
// ending it ends what it starts; on Linux, asked to end when the thread that started it
// does (the process dying without its orderly end), and at once should that already have
// happened.
void prepareChild(pid_t parent)
{
    ::setpgid(0, 0);
#if defined(Q_OS_LINUX)
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
#else
    Q_UNUSED(parent);
#endif
}

// Keeps each stream within the cap; true once either went past it.
bool keptWithinCap(ProcessResult &result, const std::optional<qint64> &cap)
{
    if (!cap)
        return false;
    bool past = false;
    for (QByteArray *stream : {&result.standardOutput, &result.standardError}) {
        if (stream->size() > *cap) {
            past = true;
            stream->truncate(*cap);
        }
    }
    return past;
}

} // namespace

QProcessEnvironment childEnvironment(const QProcessEnvironment &environment)
{
    // What each program run here reads besides its arguments: Info-ZIP's default options,
    // adb's device and server, lsof's device cache, osascript's script libraries, and
    // GNU option parsing.
    static const char *const behaviourChanging[] = {
        "ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT",
        "ANDROID_SERIAL", "ANDROID_ADB_SERVER_ADDRESS", "ANDROID_ADB_SERVER_PORT", "ADB_SERVER_SOCKET",
        "ADB_TRACE", "ADB_LIBUSB", "ADB_MDNS_AUTO_CONNECT", "ADB_MDNS_OPENSCREEN", "ADB_BURST_MODE",
        "LSOFDEVCACHE", "LSOFPERSDCPATH",
        "OSA_LIBRARY_PATH",
        "POSIXLY_CORRECT",
    };
    QProcessEnvironment child = environment;
    for (const char *name : behaviourChanging)
        child.remove(QString::fromLatin1(name));
    return child;
}

ProcessResult run(const QString &program, const QStringList &arguments, const ProcessOptions &options)
{
    ProcessResult result;
    const auto cancelled = [&] { return options.cancellation && options.cancellation->isCancelled(); };
    if (cancelled()) {
        result.timedOut = result.cancelled = true;
        result.startError = QStringLiteral("cancelled");
        return result;
    }
    // Qt keeps a pipe of a child that failed to start: what cannot run is refused before
    // any is made.
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (const QFileInfo file(path); path.isEmpty() || !file.isFile() || !file.isExecutable()) {
        result.startError = QStringLiteral("not an executable file: ") + program;
        return result;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment(QProcessEnvironment::systemEnvironment()));
    process.setChildProcessModifier([parent = ::getpid()] { prepareChild(parent); });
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

    const QDeadlineTimer deadline =
        options.timeout ? QDeadlineTimer(milliseconds(*options.timeout)) : QDeadlineTimer(QDeadlineTimer::Forever);
    const auto drain = [&] {
        result.standardOutput += process.readAllStandardOutput();
        // Merged channels have no standard error of their own to read.
        if (!options.mergeChannels)
            result.standardError += process.readAllStandardError();
        if (keptWithinCap(result, options.outputCap))
            result.capped = true;
    };
    while (process.state() != QProcess::NotRunning) {
        if (cancelled()) {
            result.timedOut = result.cancelled = true;
            break;
        }
        if (deadline.hasExpired()) {
            result.timedOut = true;
            break;
        }
        const qint64 left = deadline.remainingTime(); // -1: no limit
        process.waitForReadyRead(left < 0 ? checkMilliseconds : static_cast<int>(std::min<qint64>(left, checkMilliseconds)));
        drain();
        if (result.capped)
            break;
    }
    if (process.state() != QProcess::NotRunning) {
        // Asked first, so that it can clean up; killed when it does not listen.
        signalChild(process, SIGTERM);
        const QDeadlineTimer grace(milliseconds(terminationGrace));
        while (process.state() != QProcess::NotRunning && !grace.hasExpired()) {
            process.waitForFinished(checkMilliseconds);
            drain();
        }
        if (process.state() != QProcess::NotRunning) {
            signalChild(process, SIGKILL);
            process.waitForFinished(1000);
        }
    }
    drain();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    return result;
}

} // namespace ProcessRunner
