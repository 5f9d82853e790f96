/*
 * Runs the configured program under a time and output limit, returning its standard output only
 * when the run succeeded.
 */
#include "UnzipRunner.h"

#include "ProcessRunner.h"

std::optional<QByteArray> UnzipRunner::operator()(const QStringList &arguments) const
{
    ProcessOptions options;
    options.timeout = timeoutSeconds;
    options.outputCap = outputCap;
    ProcessResult result = ProcessRunner::run(program, arguments, options);
    if (!result.succeeded())
        return std::nullopt;
    return std::move(result.standardOutput);
}
