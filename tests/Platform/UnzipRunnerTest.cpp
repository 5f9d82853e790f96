/*
 * Runs the unzip wrapper first on a real archive and then on small shell scripts that misbehave in
 * chosen ways. The result is either the complete output or nothing, so partial output never passes
 * for a success.
 */
#include "UnzipRunner.h"

#include "support/Fixtures/PptxBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A stand-in for unzip: a shell script with the given body.
QString fakeProgram(const QTemporaryDir &folder, const QByteArray &body)
{
    const QString path = folder.filePath(QStringLiteral("fake-unzip"));
    // Each call rewrites the same path, so a script lasts only until the next case.
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\n" + body + '\n');
    // The file must be closed before it is run: Linux refuses to execute a file still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(UnzipRunner, GivesTheOutputOfASuccessfulRun)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("deck.pptx"));
    ASSERT_TRUE(PptxBuilder().set(QStringLiteral("ppt/a.xml"), "<a/>").set(QStringLiteral("ppt/b.xml"), "").write(archive));
    EXPECT_EQ(UnzipRunner()({QStringLiteral("-Z1"), archive}), QByteArray("ppt/a.xml\nppt/b.xml\n"));
    EXPECT_EQ(UnzipRunner()({QStringLiteral("-p"), archive, QStringLiteral("ppt/a.xml")}), QByteArray("<a/>"));
    // An empty entry gives empty bytes, while the missing entry below gives no value; callers can
    // tell the two apart.
    EXPECT_EQ(UnzipRunner()({QStringLiteral("-p"), archive, QStringLiteral("ppt/b.xml")}), QByteArray(""));
    EXPECT_EQ(UnzipRunner()({QStringLiteral("-p"), archive, QStringLiteral("ppt/c.xml")}), std::nullopt);
}

TEST(UnzipRunner, AFailureOrAnOverrunIsAbsent)
{
    QTemporaryDir folder;
    struct Case { const char *name; QByteArray body; std::optional<QByteArray> output; };
    const Case cases[] = {
        {"exactly the cap", "printf 0123456789", QByteArray("0123456789")},
        {"past the cap", "printf 0123456789x", std::nullopt},
        {"non-zero exit", "printf partial; exit 2", std::nullopt},
        {"killed", "kill -9 $$", std::nullopt},
        {"past the timeout", "printf early; exec sleep 5", std::nullopt},
    };
    for (const Case &c : cases) {
        UnzipRunner runner;
        runner.program = fakeProgram(folder, c.body);
        // The cap is inclusive: ten bytes pass, and an eleventh makes the whole result absent.
        runner.outputCap = 10;
        // Well short of the five-second sleep, which is started with `exec` so that it replaces
        // the shell and no child is left holding the output open.
        runner.timeoutSeconds = 0.3;
        EXPECT_EQ(runner({QStringLiteral("-Z1"), QStringLiteral("/x.pptx")}), c.output) << c.name;
    }
    UnzipRunner missing;
    missing.program = folder.filePath(QStringLiteral("absent"));
    EXPECT_EQ(missing({QStringLiteral("-Z1"), QStringLiteral("/x.pptx")}), std::nullopt);
}
