#pragma once

#include "ProgramPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Runs the system's unzip for the PPTX notes reader (PptxNotesParser::RunUnzip): the program
// directly, never through a shell, standard error dropped. Archives come from outside, so
// every run is bounded: a part that inflates past the cap or a run that stalls past the
// timeout is an absent result, like a failed run.
struct UnzipRunner
{
    QString program = ProgramPaths::standard().unzip;
    double timeoutSeconds = 30;
    qint64 outputCap = qint64(64) * 1024 * 1024;

    std::optional<QByteArray> operator()(const QStringList &arguments) const;
};
