/*
 * Fills in the absolute paths of the outside programs for the platform the code is compiled for,
 * and picks a usable file from a list of candidates. Building a table touches no disk, so a path
 * in it may name a program that is not installed.
 */
#include "ProgramPaths.h"

#include <QDir>
#include <QFileInfo>

ProgramPaths ProgramPaths::debian()
{
    ProgramPaths paths;
    paths.zip = QStringLiteral("/usr/bin/zip");
    paths.lsof = QStringLiteral("/usr/bin/lsof");
    paths.adbCandidates = {QStringLiteral("/usr/bin/adb")};
    // Not on Debian: the facilities that run them answer "not available".
    paths.osascript = QStringLiteral("/usr/bin/osascript");
    paths.networksetup = QStringLiteral("/usr/sbin/networksetup");
    paths.nmcli = QStringLiteral("/usr/bin/nmcli");
    return paths;
}

ProgramPaths ProgramPaths::macOS(const QString &homeFolder)
{
    ProgramPaths paths;
    paths.zip = QStringLiteral("/usr/bin/zip");
    paths.lsof = QStringLiteral("/usr/sbin/lsof");
    paths.adbCandidates = {homeFolder + QStringLiteral("/Library/Android/sdk/platform-tools/adb"),
                           QStringLiteral("/opt/homebrew/bin/adb"), QStringLiteral("/usr/local/bin/adb")};
    paths.osascript = QStringLiteral("/usr/bin/osascript");
    paths.networksetup = QStringLiteral("/usr/sbin/networksetup");
    return paths;
}

const ProgramPaths &ProgramPaths::standard()
{
#if defined(Q_OS_MACOS)
    // Built on the first call and kept for the life of the process, so the home folder is read
    // once.
    static const ProgramPaths paths = macOS(QDir::homePath());
#else
    static const ProgramPaths paths = debian();
#endif
    return paths;
}

// Tries the candidates in list order; a symbolic link is judged by its target. Folders and files
// without execute permission are passed over, and an empty list gives nullopt.
std::optional<QString> ProgramPaths::firstExecutable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}
