#pragma once

#include <QString>

// Where the outside programs live on this machine. Services take a copy, so tests can
// point one at a fake.
struct ProgramPaths
{
    QString zip = QStringLiteral("/usr/bin/zip");
    QString lsof = QStringLiteral("/usr/bin/lsof");
    QString adb = QStringLiteral("/usr/bin/adb");
    QString osascript = QStringLiteral("/usr/bin/osascript");
    QString networksetup = QStringLiteral("/usr/sbin/networksetup");
    QString nmcli = QStringLiteral("/usr/bin/nmcli");

    static const ProgramPaths &standard()
    {
        static const ProgramPaths paths;
        return paths;
    }
};
