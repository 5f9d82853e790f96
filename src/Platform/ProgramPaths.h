#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where the outside programs live. Each platform has its table, and the build's platform
// chooses the standard one. Services take a copy, so tests can point one at a fake.
struct ProgramPaths
{
    QString zip;
    QString lsof;
    // adb has no one place: the first of these that is an executable file, looked for
    // each time it is needed.
    QStringList adbCandidates;
    QString osascript;
    QString networksetup;
    QString nmcli;

    // Debian's packages.
    static ProgramPaths debian();
    // macOS's own programs, and adb where Android's tools and the package managers put it.
    static ProgramPaths macOS(const QString &homeFolder);
    static const ProgramPaths &standard();

    static std::optional<QString> firstExecutable(const QStringList &candidates);
};
