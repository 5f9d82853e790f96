/*
 * Checks the fixed program locations for macOS and Debian, then the search that picks the first
 * usable path from a list of candidates. The search runs on real files in a temporary folder,
 * since it depends on their permissions.
 */
#include "ProgramPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProgramPaths, EachPlatformHasItsTable)
{
    // The home folder goes into the first adb candidate, non-ASCII characters included.
    const ProgramPaths mac = ProgramPaths::macOS(QStringLiteral("/Users/讲者"));
    EXPECT_EQ(mac.adbCandidates, (QStringList{"/Users/讲者/Library/Android/sdk/platform-tools/adb",
                                              "/opt/homebrew/bin/adb", "/usr/local/bin/adb"}));
    EXPECT_EQ(mac.lsof, "/usr/sbin/lsof");
    EXPECT_EQ(mac.zip, "/usr/bin/zip");
    EXPECT_EQ(mac.networksetup, "/usr/sbin/networksetup");
    EXPECT_EQ(mac.osascript, "/usr/bin/osascript");

    const ProgramPaths debian = ProgramPaths::debian();
    EXPECT_EQ(debian.adbCandidates, QStringList{"/usr/bin/adb"});
    EXPECT_EQ(debian.lsof, "/usr/bin/lsof");
    EXPECT_EQ(debian.zip, "/usr/bin/zip");
    // This build is for Linux.
    EXPECT_EQ(ProgramPaths::standard().adbCandidates, debian.adbCandidates);
    EXPECT_EQ(ProgramPaths::standard().lsof, debian.lsof);
}

TEST(ProgramPaths, TheFirstExecutableCandidateWins)
{
    QTemporaryDir folder;
    // Makes an empty file and returns its full path; without the extra permissions it exists but
    // cannot be executed.
    const auto file = [&](const QString &name, bool executable) {
        QFile made(folder.filePath(name));
        made.open(QIODevice::WriteOnly);
        made.close();
        if (executable)
            made.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return made.fileName();
    };
    const QString missing = folder.filePath("missing");
    const QString plain = file("plain", false);
    const QString first = file("first", true);
    const QString second = file("second", true);
    // A missing file, an empty path, a folder and a file without execute permission are each
    // passed over.
    EXPECT_EQ(ProgramPaths::firstExecutable({missing, QString(), folder.path(), plain, first, second}), first);
    // The order of the list decides, not the names or the order of creation.
    EXPECT_EQ(ProgramPaths::firstExecutable({second, first}), second);
    EXPECT_EQ(ProgramPaths::firstExecutable({missing, plain}), std::nullopt);
    EXPECT_EQ(ProgramPaths::firstExecutable({}), std::nullopt);
}
