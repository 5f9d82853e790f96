#include "ProcessRunner.h"

#include "support/Fakes/HangingProgram.h"
#include "support/Time/RealTimeBounds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

TEST(ProcessRunner, JoinsStandardErrorIntoStandardOutputInTheOrderWritten)
{
    const QStringList script = {QStringLiteral("-c"), QStringLiteral("echo one; echo two >&2; echo three")};
    ProcessOptions merged;
    merged.mergeChannels = true;
    const ProcessResult joined = ProcessRunner::run(QStringLiteral("/bin/sh"), script, merged);
    EXPECT_TRUE(joined.succeeded());
    EXPECT_EQ(joined.standardOutput, "one\ntwo\nthree\n");
    EXPECT_EQ(joined.standardError, "");

    const ProcessResult apart = ProcessRunner::run(QStringLiteral("/bin/sh"), script);
    EXPECT_EQ(apart.standardOutput, "one\nthree\n");
    EXPECT_EQ(apart.standardError, "two\n");
}

// A program that writes far more than asked for, on either stream, is ended and its run
// capped, never a success; each stream keeps the cap's worth.
TEST(ProcessRunner, TheOutputCapBoundsEachStream)
{
    const struct
    {
        const char *what;
        const char *script;
        bool capped;
        qsizetype keptOut;
        qsizetype keptErr;
    } rows[] = {
        {"standard output", "head -c 100000000 /dev/zero", true, 65536, 0},
        {"standard error", "echo done; head -c 100000000 /dev/zero >&2", true, 5, 65536},
        {"both within it", "head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2", false, 65536, 65536},
    };
    for (const auto &row : rows) {
        ProcessOptions options;
        options.outputCap = 65536;
        const ProcessResult result =
            ProcessRunner::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QLatin1String(row.script)}, options);
        EXPECT_EQ(result.capped, row.capped) << row.what;
        EXPECT_EQ(result.succeeded(), !row.capped) << row.what;
        EXPECT_EQ(result.standardOutput.size(), row.keptOut) << row.what;
        EXPECT_EQ(result.standardError.size(), row.keptErr) << row.what;
    }
}

TEST(ProcessRunner, SaysWhyAProgramDidNotStart)
{
    const ProcessResult missing = ProcessRunner::run(QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.startError.isEmpty());
    EXPECT_TRUE(ProcessRunner::run(QStringLiteral("/bin/true"), {}).startError.isEmpty());
}

// A program that cannot run is refused before a child, or a pipe to one, is made: a run
// leaves no descriptor open however often it is tried.
TEST(ProcessRunner, RefusesWhatIsNoExecutableFileAndLeavesNoDescriptor)
{
    QTemporaryDir folder;
    const QString plain = folder.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    const QStringList programs = {QStringLiteral("/nonexistent/program"), folder.path(), plain,
                                  QStringLiteral("no-such-program-on-the-path")};
    const auto openDescriptors = [] { return QDir(QStringLiteral("/dev/fd")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(); };
    const qsizetype before = openDescriptors();
    for (int attempt = 0; attempt < 20; ++attempt) {
        for (const QString &program : programs) {
            const ProcessResult result = ProcessRunner::run(program, {});
            EXPECT_FALSE(result.started) << program.toStdString();
            EXPECT_FALSE(result.startError.isEmpty()) << program.toStdString();
        }
    }
    EXPECT_EQ(openDescriptors(), before);
    // A name without a folder is looked for on the path, as before.
    EXPECT_TRUE(ProcessRunner::run(QStringLiteral("true"), {}).succeeded());
}

// A run cut off by its time limit ends the program and what it started, and never
// reports success.
TEST(ProcessRunner, ATimeLimitEndsTheProgramAndWhatItStarted)
{
    // The limit has to fall after the program has started its child.
    EXPECT_TRUE(RealTimeBounds::withGrowingLimit(0.3, [](double limit) {
        HangingProgram program;
        ProcessOptions options;
        options.timeout = limit;
        const ProcessResult result = ProcessRunner::run(program.path(), {}, options);
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.succeeded());
        // The signal to its child arrives when the system gets to it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.isGone(); }, RealTimeBounds::hangMilliseconds));
        return program.hasStarted();
    }));
}

// A cancellation from another thread ends the run under way at once, then every run that
// uses it before it starts; each reports like a timeout.
TEST(ProcessRunner, ACancellationEndsTheRunUnderWayAndEveryLaterOne)
{
    HangingProgram program;
    const auto cancellation = std::make_shared<ProcessCancellation>();
    ProcessOptions options;
    options.cancellation = cancellation;
    std::thread owner([&] {
        if (program.waitUntilStarted())
            cancellation->cancel();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    const ProcessResult result = ProcessRunner::run(program.path(), {}, options);
    owner.join();
    // At once, not when the program would have ended by itself.
    EXPECT_LT(elapsed.elapsed(), RealTimeBounds::hangMilliseconds);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.isGone(); }, RealTimeBounds::hangMilliseconds));

    const ProcessResult later = ProcessRunner::run(QStringLiteral("/bin/true"), {}, options);
    EXPECT_FALSE(later.started);
    EXPECT_TRUE(later.cancelled);
    EXPECT_FALSE(later.succeeded());
}

// The user's shell settings for the programs run here do not reach them; the locale does.
TEST(ProcessRunner, ChildrenStartWithoutTheVariablesThatChangeWhatTheyDo)
{
    const QList<std::pair<QByteArray, QByteArray>> set = {
        {"ZIPOPT", "-j"}, {"ZIP", "-e"}, {"UNZIP", "-t"}, {"ANDROID_SERIAL", "emulator-5554"},
        {"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "zh_CN.UTF-8"}};
    QList<std::pair<QByteArray, std::optional<QByteArray>>> before;
    for (const auto &[name, value] : set) {
        before.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                           : std::nullopt});
        qputenv(name.constData(), value);
    }
    const ProcessResult result = ProcessRunner::run(QStringLiteral("/usr/bin/env"), {});
    for (const auto &[name, value] : before) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    ASSERT_TRUE(result.succeeded());
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    for (const QByteArray name : {"ZIPOPT", "ZIP", "UNZIP", "ANDROID_SERIAL"})
        EXPECT_FALSE(std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) { return line.startsWith(name + '='); }))
            << name.constData();
    EXPECT_TRUE(lines.contains("LC_ALL=zh_CN.UTF-8"));
    EXPECT_TRUE(lines.contains("LANG=zh_CN.UTF-8"));
}

// Joined channels have no standard error of their own: nothing asks Qt for one.
TEST(ProcessRunner, JoinedChannelsAreReadWithoutWarnings)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        warnings.append(text);
    });
    ProcessOptions merged;
    merged.mergeChannels = true;
    const ProcessResult result =
        ProcessRunner::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")}, merged);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}
