#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in adb: a shell script in a temporary folder that prints what the test put there
// and records every call. Point the serial lookup's adb path at path().
class FakeAdb final
{
public:
    FakeAdb();
    FakeAdb(const FakeAdb &) = delete;
    FakeAdb &operator=(const FakeAdb &) = delete;

    QString path() const;
    // What "adb devices" prints.
    void setDevices(const QByteArray &output);
    // What "adb -s <serial> shell getprop ro.serialno" prints.
    void setSerialProperty(const QString &serial, const QByteArray &output);
    // What "adb install -r <path>" prints on standard output, then on standard error, and
    // the status it exits with. Every install keeps a copy of the package it was given.
    void setInstallOutput(const QByteArray &output, const QByteArray &errorOutput = {}, int exitStatus = 0);
    // The bytes of the package last given to "adb install"; empty when none was.
    QByteArray installedPackage() const;
    // Every call prints its output, then hangs until it is killed.
    void setHangs(bool hangs);
    // The arguments of every call, each joined by spaces, in order.
    QStringList calls() const;
    // The calls that have printed all of their output (before they hang, if they do).
    QStringList answeredCalls() const;

private:
    QStringList readLines(const QString &name) const;
    void writeFile(const QString &name, const QByteArray &content);
    QTemporaryDir dir_;
};
