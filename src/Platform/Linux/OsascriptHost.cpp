/*
 * Runs each script as one osascript process and turns the way it ended into a ScriptOutcome.
 * Failures are sorted out first, and only a run that succeeded has its output parsed. Every run
 * carries the same cancellation object, which is how stop reaches them.
 */
#include "OsascriptHost.h"

#include <QFileInfo>

OsascriptHost::OsascriptHost(ProgramPaths programs, double timeout)
    : programs_(std::move(programs)), timeout_(timeout)
{
}

void OsascriptHost::stop()
{
    processes_->cancel();
}

ScriptOutcome OsascriptHost::run(const QString &source)
{
    static const QString notAvailable = QStringLiteral("not available");
    if (!QFileInfo(programs_.osascript).isExecutable())
        return ScriptOutcome::failure(notAvailable);
    ProcessOptions options;
    options.timeout = timeout_;
    options.cancellation = processes_;
    // The source goes in on standard input, never as an argument.
    options.standardInput = source.toUtf8();
    // A notes list of a long deck stays far below this; a runaway answer is cut off.
    options.outputCap = 16 * 1024 * 1024;
    // With "-s s" osascript prints the result in source form, with strings quoted and lists in
    // braces, which is the form fromSourceForm is given below.
    const ProcessResult result =
        ProcessRunner::run(programs_.osascript, {QStringLiteral("-s"), QStringLiteral("s")}, options);
    // Cancellation is tested first, so a run ended by stop reports "stopped" whatever else the
    // result says.
    if (result.cancelled)
        return ScriptOutcome::failure(QStringLiteral("stopped"));
    if (!result.started)
        return ScriptOutcome::failure(notAvailable);
    if (result.timedOut)
        return ScriptOutcome::failure(QStringLiteral("timed out"));
    if (!result.succeeded()) {
        const QString error = QString::fromUtf8(result.standardError).trimmed();
        return ScriptOutcome::failure(error.isEmpty() ? QStringLiteral("script failed") : error);
    }
    QString output = QString::fromUtf8(result.standardOutput);
    // Only the one newline that ends the printed result is removed.
    if (output.endsWith(u'\n'))
        output.chop(1);
    return ScriptOutcome::success(ScriptValue::fromSourceForm(output));
}
