/*
 * Writes small archives with PptxBuilder into a temporary folder and opens them with ZipArchive,
 * from the file and from memory. The tests separate two kinds of refusal. Too many entries or a
 * name that is not UTF-8 refuses the whole archive on opening. A breach of the byte limits refuses
 * only that read, and the archive stays usable for others.
 */
#include "ZipArchive.h"

#include "support/Fixtures/PptxBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 1 MiB for an entry and 4 MiB in total, far above what these tests store, so that no limit
// interferes where limits are not the subject.
constexpr ZipArchive::Limits roomy{.entries = 100, .entryBytes = 1 << 20, .totalBytes = 1 << 22};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    // The file name is fixed, so a test has one archive at a time. GoogleTest builds a new fixture
    // for each test, so tests do not share the folder.
    QString write(const PptxBuilder &builder)
    {
        const QString path = folder.filePath(QStringLiteral("archive.zip"));
        EXPECT_TRUE(builder.write(path));
        return path;
    }

    // Deletes the folder and the archive in it when the fixture goes.
    QTemporaryDir folder;
};

} // namespace

// The names are out of alphabetical order on purpose: names() must keep the archive's order. An
// entry without content reads as an empty array, whereas a missing name gives nullopt, and lookup
// respects case.
TEST_F(ZipArchiveTest, ListsNamesAsWrittenAndReadsEntries)
{
    // A leading byte-order mark is part of a name, not a marker to drop.
    const QString names[] = {QStringLiteral("b.xml"), QStringLiteral("讲稿/一.xml"), QStringLiteral("\uFEFFa.xml"),
                             QStringLiteral("[Content_Types].xml"), QStringLiteral("empty")};
    PptxBuilder builder;
    for (const QString &name : names)
        builder.set(name, name == u"empty" ? QByteArray() : name.toUtf8() + " content");
    const QString path = write(builder);
    std::optional<ZipArchive> archives[] = {ZipArchive::openFile(path, roomy), ZipArchive::openData(contents(path), roomy)};
    for (auto &archive : archives) {
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->names(), QStringList(std::begin(names), std::end(names)));
        for (const QString &name : names)
            EXPECT_EQ(archive->read(name), name == u"empty" ? QByteArray() : name.toUtf8() + " content");
        EXPECT_FALSE(archive->contains(QStringLiteral("a.xml")));
        EXPECT_EQ(archive->read(QStringLiteral("a.xml")), std::nullopt);
        EXPECT_EQ(archive->read(QStringLiteral("B.XML")), std::nullopt);
    }
}

// Each limit is tried at its edge: three entries where three are allowed, and 10 bytes read while
// 11 are refused.
TEST_F(ZipArchiveTest, RefusesWhatPassesItsLimits)
{
    const ZipArchive::Limits tight{.entries = 3, .entryBytes = 10, .totalBytes = 100};
    const QString path = write(PptxBuilder()
                                   .set(QStringLiteral("at"), "0123456789")
                                   .set(QStringLiteral("past"), "0123456789x")
                                   .set(QStringLiteral("understated"), "0123456789x"));
    // The entry now claims 4 bytes but inflates to 11. It must still be refused, so the declared
    // size alone cannot decide.
    ASSERT_TRUE(PptxBuilder::declareSize(path, QStringLiteral("understated"), 4));
    auto archive = ZipArchive::openFile(path, tight);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->read(QStringLiteral("at")), QByteArray("0123456789"));
    EXPECT_EQ(archive->read(QStringLiteral("past")), std::nullopt);
    EXPECT_EQ(archive->read(QStringLiteral("understated")), std::nullopt);

    // The same three entries with room for two: refused on opening, before anything is read.
    EXPECT_FALSE(ZipArchive::openFile(path, {.entries = 2, .entryBytes = 10, .totalBytes = 100}));
    EXPECT_FALSE(ZipArchive::openData(contents(path), {.entries = 2, .entryBytes = 10, .totalBytes = 100}));
}

TEST_F(ZipArchiveTest, ReadsTogetherInflateNoMoreThanTheBudget)
{
    // What a refused read inflated counts too: the budget bounds the work, not just the data.
    const QString path = write(PptxBuilder()
                                   .set(QStringLiteral("ten"), "0123456789")
                                   .set(QStringLiteral("eleven"), "0123456789x")
                                   .set(QStringLiteral("one"), "1"));
    // With a claim of 1 byte, this entry is only found too long while it is being inflated, which
    // uses up budget.
    ASSERT_TRUE(PptxBuilder::declareSize(path, QStringLiteral("eleven"), 1));
    auto archive = ZipArchive::openFile(path, {.entries = 3, .entryBytes = 10, .totalBytes = 30});
    ASSERT_TRUE(archive);
    // The budget of 30 falls to 20 here and to 9 after "eleven". The second "ten" no longer fits,
    // so a repeated read is charged again. Its refusal leaves enough for both reads of "one".
    EXPECT_EQ(archive->read(QStringLiteral("ten")), QByteArray("0123456789"));
    EXPECT_EQ(archive->read(QStringLiteral("eleven")), std::nullopt);
    EXPECT_EQ(archive->read(QStringLiteral("ten")), std::nullopt) << "9 left of 30 after 21";
    EXPECT_EQ(archive->read(QStringLiteral("one")), QByteArray("1"));
    EXPECT_EQ(archive->read(QStringLiteral("one")), QByteArray("1"));
}

// One bad name refuses the archive as a whole, although "a.xml" beside it is valid.
TEST_F(ZipArchiveTest, RefusesANameThatIsNotUtf8)
{
    // Read as CP437, these bytes would pass for the valid name "ÿ■.xml".
    const QString path = write(PptxBuilder().set(QStringLiteral("a.xml"), "a").setRawName("\xff\xfe.xml", "b"));
    EXPECT_FALSE(ZipArchive::openFile(path, roomy));
    EXPECT_FALSE(ZipArchive::openData(contents(path), roomy));
}
