/*
 * Runs a shell script in place of adb and talks to it only through files in one temporary folder.
 * The setters write files that the script looks up afresh on each call, so answers can change
 * between calls. The script appends to two logs and copies the installed package, which the
 * getters read back. A missing answer file prints nothing.
 */
#include "FakeAdb.h"
#include "support/Time/RealTimeBounds.h"

#include <QFile>

namespace {
// The order matters: a call is logged on arrival, answered, logged as answered, and only then may
// hang. The exec puts sleep in the shell's own process, so killing that process leaves no child
// behind.
const QByteArray script = QByteArray(R"(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls.log"
if [ "$1" = devices ]; then
  cat "$here/devices.out" 2>/dev/null
elif [ "$1" = -s ] && [ "$3 $4 $5" = "shell getprop ro.serialno" ]; then
  cat "$here/prop-$2.out" 2>/dev/null
elif [ "$1" = install ]; then
  cat "$here/install.out" 2>/dev/null
  cat "$here/install.err" >&2 2>/dev/null
  if [ -f "$3" ]; then cp "$3" "$here/installed.apk"; fi
fi
echo "$*" >> "$here/answered.log"
if [ -f "$here/hang" ]; then
  exec sleep )" + QByteArray::number(RealTimeBounds::hangingProgramSeconds) + R"(
fi
if [ "$1" = install ] && [ -f "$here/install.status" ]; then read -r status < "$here/install.status"; exit $status; fi
)");
}

FakeAdb::FakeAdb()
{
    writeFile(QStringLiteral("adb"), script);
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString FakeAdb::path() const
{
    return dir_.filePath(QStringLiteral("adb"));
}

void FakeAdb::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(dir_.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void FakeAdb::setDevices(const QByteArray &output)
{
    writeFile(QStringLiteral("devices.out"), output);
}

void FakeAdb::setSerialProperty(const QString &serial, const QByteArray &output)
{
    // The script finds this file by its second argument: "-s ABC" reads "prop-ABC.out".
    writeFile(QStringLiteral("prop-") + serial + QStringLiteral(".out"), output);
}

void FakeAdb::setInstallOutput(const QByteArray &output, const QByteArray &errorOutput, int exitStatus)
{
    writeFile(QStringLiteral("install.out"), output);
    writeFile(QStringLiteral("install.err"), errorOutput);
    // The number has no newline, so the script's read reports end of file, yet it still sets the
    // status that exit uses.
    writeFile(QStringLiteral("install.status"), QByteArray::number(exitStatus));
}

QByteArray FakeAdb::installedPackage() const
{
    QFile file(dir_.filePath(QStringLiteral("installed.apk")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void FakeAdb::setHangs(bool hangs)
{
    // Only the file's existence counts, so it stays empty.
    if (hangs)
        writeFile(QStringLiteral("hang"), {});
    else
        QFile::remove(dir_.filePath(QStringLiteral("hang")));
}

QStringList FakeAdb::calls() const
{
    return readLines(QStringLiteral("calls.log"));
}

QStringList FakeAdb::answeredCalls() const
{
    return readLines(QStringLiteral("answered.log"));
}

QStringList FakeAdb::readLines(const QString &name) const
{
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each echo ends in a newline, which would otherwise add an empty last entry.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
