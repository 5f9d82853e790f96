/*
 * Runs OsascriptHost against a path that does not exist, a program that hangs, and a shell script
 * that records its input and replays a prepared answer. Each gets its place through a ProgramPaths
 * given to the host, so the real osascript is not needed. The checks go by the outcome's error
 * text or its parsed answer, and by what the fake program left on disk.
 */
#include "OsascriptHost.h"

#include "support/Fakes/HangingProgram.h"
#include "support/Time/RealTimeBounds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(OsascriptHost, WithoutTheProgramEveryRunIsNotAvailable)
{
    ProgramPaths programs;
    programs.osascript = QStringLiteral("/nonexistent/osascript");
    const ScriptOutcome outcome = OsascriptHost(programs).run(QStringLiteral("return 1"));
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.error, "not available");
    // This machine has none at its standard place either.
    if (!QFileInfo::exists(ProgramPaths::standard().osascript)) {
        EXPECT_EQ(OsascriptHost().run(QStringLiteral("return 1")).error, "not available");
    }
}

// A stalled osascript is ended at the time limit; one still running when the host stops is
// ended then, and nothing runs after.
TEST(OsascriptHost, AStalledScriptEndsAtTheLimitOrWhenTheHostStops)
{
    // The limit has to fall after osascript has started what it starts.
    EXPECT_TRUE(RealTimeBounds::withGrowingLimit(0.3, [](double limit) {
        // Made anew for each limit tried, so hasStarted() below speaks of this attempt alone.
        HangingProgram stalled(QStringLiteral("osascript"));
        ProgramPaths programs;
        programs.osascript = stalled.path();
        EXPECT_EQ(OsascriptHost(programs, limit).run(QStringLiteral("return 1")).error, "timed out");
        EXPECT_TRUE(QTest::qWaitFor([&] { return stalled.isGone(); }, RealTimeBounds::hangMilliseconds));
        // Tells withGrowingLimit whether the program got going before this limit cut it off.
        return stalled.hasStarted();
    }));
    HangingProgram stalled(QStringLiteral("osascript"));
    ProgramPaths programs;
    programs.osascript = stalled.path();
    // The limit of 60 seconds is long, so that the stop ends the run and the error is "stopped",
    // not "timed out".
    OsascriptHost host(programs, 60);
    // run() blocks the test's own thread, so the stop has to come from another one. It waits for
    // the program to start, which makes it hit a run under way.
    std::thread quitting([&] {
        if (stalled.waitUntilStarted())
            host.stop();
    });
    const ScriptOutcome outcome = host.run(QStringLiteral("return 1"));
    // The thread holds references to the host and the program, so it is joined before either goes
    // out of scope.
    quitting.join();
    EXPECT_EQ(outcome.error, "stopped");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stalled.isGone(); }, RealTimeBounds::hangMilliseconds));
    // A stop is lasting: a later run gives the same error.
    EXPECT_EQ(host.run(QStringLiteral("return 1")).error, "stopped");
}

// A stand-in osascript that keeps its arguments and standard input and answers as told.
class FakeOsascript
{
public:
    FakeOsascript()
    {
        path = dir.filePath(QStringLiteral("osascript"));
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        // The script finds its own folder through $0 and keeps its files there: the arguments one
        // per line, then standard input read to its end. Only then does it replay the prepared
        // output, error text and exit status.
        script.write("#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                     "cat > \"$d/stdin\"\n"
                     "cat \"$d/stdout\"\n"
                     "cat \"$d/stderr\" >&2\n"
                     "exit $(cat \"$d/status\")\n");
        // Closed before the first run: this writes out what is buffered, and Linux refuses to
        // execute a file still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The script reads all three answer files on each run, so they have to exist from the
        // start.
        answer("", "", 0);
    }
    // Replaces the answer for the runs that follow; the script itself stays as it is.
    void answer(const QByteArray &out, const QByteArray &err, int status)
    {
        write("stdout", out);
        write("stderr", err);
        write("status", QByteArray::number(status));
    }
    QByteArray read(const char *name) const
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Deletes the folder with the script and its files when the fake goes, so the fake has to
    // outlive the runs.
    QTemporaryDir dir;
    QString path;

private:
    void write(const char *name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

TEST(OsascriptHost, SendsTheSourceOnStandardInputAndReadsTheAnswer)
{
    FakeOsascript fake;
    ProgramPaths programs;
    programs.osascript = fake.path;
    OsascriptHost host(programs);

    // Empty text and a missing value each keep their place in the list, hence three items.
    fake.answer("{\"one\", \"\", missing value}\n", "", 0);
    // Quotes, line breaks and $(id) would not survive a shell, so equal bytes on standard input
    // show that the source passed through none.
    const QString source = QStringLiteral("tell application \"Keynote\"\nreturn \"$(id)\"\nend tell");
    const ScriptOutcome listed = host.run(source);
    ASSERT_TRUE(listed.succeeded());
    EXPECT_EQ(listed.answer->items().size(), 3);
    EXPECT_EQ(listed.answer->items()[0].toText(), "one");
    EXPECT_EQ(fake.read("args"), "-s\ns\n");
    EXPECT_EQ(fake.read("stdin"), source.toUtf8());

    fake.answer("", "", 0);
    // No output with status 0 is a success holding an empty value, not an absent answer.
    EXPECT_EQ(host.run(QStringLiteral("delay 0")).answer, ScriptValue());

    fake.answer("", "0:5: execution error: Not authorized to send Apple events to Keynote. (-1743)\n", 1);
    const ScriptOutcome refused = host.run(source);
    EXPECT_FALSE(refused.succeeded());
    EXPECT_TRUE(refused.error.contains("-1743"));
}

} // namespace
