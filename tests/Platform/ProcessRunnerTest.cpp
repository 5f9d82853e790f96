#include "ProcessRunner.h"

#include <gtest/gtest.h>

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

TEST(ProcessRunner, SaysWhyAProgramDidNotStart)
{
    const ProcessResult missing = ProcessRunner::run(QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.startError.isEmpty());
    EXPECT_TRUE(ProcessRunner::run(QStringLiteral("/bin/true"), {}).startError.isEmpty());
}
