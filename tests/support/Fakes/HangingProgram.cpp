/*
 * Writes a shell script into a temporary folder and judges its run by the file of process numbers
 * the script leaves beside itself. Starting the script is up to the caller. Each query reads that
 * file afresh, so no state is kept here between calls.
 */
#include "HangingProgram.h"
#include "support/Time/RealTimeBounds.h"

#include <QFile>
#include <QTest>

HangingProgram::HangingProgram(const QString &name) : path_(dir_.filePath(name))
{
    QFile script(path_);
    if (script.open(QIODevice::WriteOnly)) {
        // The numbers go to a second file that is then renamed, so a reader finds either no file
        // or both numbers.
        script.write("#!/bin/sh\n"
                     "pids=\"$(dirname \"$0\")/pids\"\n"
                     "sleep " + QByteArray::number(RealTimeBounds::hangingProgramSeconds) + " &\n"
                     "child=$!\n"
                     "echo \"$$ $child\" > \"$pids.new\" && mv \"$pids.new\" \"$pids\"\n"
                     "wait\n");
        script.close();
    }
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString HangingProgram::path() const
{
    return path_;
}

QList<qint64> HangingProgram::processes() const
{
    QFile file(dir_.filePath(QStringLiteral("pids")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<qint64> pids;
    for (const QByteArray &field : file.readAll().simplified().split(' '))
        if (const qint64 pid = field.toLongLong(); pid > 0)
            pids.append(pid);
    return pids;
}

bool HangingProgram::hasStarted() const
{
    return processes().size() == 2;
}

bool HangingProgram::waitUntilStarted() const
{
    // The main thread's events go on meanwhile: what leads up to the run may need them.
    return QTest::qWaitFor([this] { return hasStarted(); }, RealTimeBounds::hangMilliseconds);
}

bool HangingProgram::isGone() const
{
    // An empty list counts as gone, so the answer means something only after hasStarted was true.
    const QList<qint64> pids = processes();
    return std::all_of(pids.cbegin(), pids.cend(), isProcessGone);
}

bool HangingProgram::isProcessGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name may itself hold spaces or parentheses, so the last ')' is sought: in "42
    // (sh) S" it is at 6, the state letter at 8.
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line[state] == 'Z';
}
