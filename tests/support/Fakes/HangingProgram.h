#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>

// A stand-in for any outside program that never ends by itself and leaves a child of its
// own running as well, as a real tool may (adb starting its server): a shell script in a
// temporary folder that writes both process numbers down, then waits.
class HangingProgram final
{
public:
    explicit HangingProgram(const QString &name = QStringLiteral("program"));
    HangingProgram(const HangingProgram &) = delete;
    HangingProgram &operator=(const HangingProgram &) = delete;

    QString path() const;
    // Both processes are running, so whatever runs it is waiting on it.
    bool hasStarted() const;
    // Runs the calling thread's events until it has started (bounded only against a hang).
    bool waitUntilStarted() const;
    // Neither process is left (a zombie counts as ended: only its parent has yet to collect it).
    bool isGone() const;
    // The program and its child, once started.
    QList<qint64> processes() const;

    static bool isProcessGone(qint64 pid);

private:
    QTemporaryDir dir_;
    QString path_;
};
