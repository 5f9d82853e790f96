#include "Log.h"
#include "Wps/WpsAddinLocations.h"
#include "Wps/WpsDiag.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

class WpsDiagTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setObserver([this](const Log::Record &record) {
            std::lock_guard guard(lock);
            if (record.category == "WpsDiag" && record.level == Log::Level::info
                && record.privacy == Log::Privacy::publicText)
                lines.append(record.message);
        });
    }
    void TearDown() override { Log::setObserver({}); }

    void put(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(at.jsaddons);
        QFile file(at.jsaddons + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir home;
    WpsAddinLocations at{home.path()};
    std::mutex lock;
    QStringList lines;
};

TEST_F(WpsDiagTest, DumpsTheAddonFolder)
{
    QByteArray registry;
    for (int i = 0; i < 100; ++i)
        registry += "<a>123456\n"; // 1,000 bytes, a line break in every ten
    put("publish.xml", registry);
    put("jsaddinblockhost.ini", "127.0.0.1\n\xff");
    QDir().mkpath(at.addinFolder);

    WpsDiag::dumpAddonRegistryOnce(home.path());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "addon[publish.xml] 存在 1000B: " + QString(registry.left(400)).replace('\n', ' '));
    EXPECT_EQ(lines[1], "addon[jsplugins.xml] 不存在或不可读");
    EXPECT_EQ(lines[2], "addon[jsaddinblockhost.ini] 不存在或不可读");
    const QString listing = "addon 目录内容: ";
    ASSERT_TRUE(lines[3].startsWith(listing));
    const QStringList names = lines[3].mid(listing.size()).split(',');
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              (QSet<QString>{"publish.xml", "jsaddinblockhost.ini", "QuorPPTPageBridge"}));
}

TEST_F(WpsDiagTest, CutsAtCharactersNotBytes)
{
    put("jsplugins.xml", QString(500, QChar(0x9875)).toUtf8()); // "页": 1,500 bytes
    WpsDiag::dumpAddonRegistryOnce(home.path());
    EXPECT_TRUE(lines.contains("addon[jsplugins.xml] 存在 1500B: " + QString(400, QChar(0x9875))));
}

TEST_F(WpsDiagTest, MissingFolderHasNoListing)
{
    WpsDiag::dumpAddonRegistryOnce(home.path());
    EXPECT_EQ(lines, (QStringList{"addon[publish.xml] 不存在或不可读", "addon[jsplugins.xml] 不存在或不可读",
                                  "addon[jsaddinblockhost.ini] 不存在或不可读"}));
    WpsDiag::log("queryWps: 未找到运行中的 WPS");
    EXPECT_EQ(lines.constLast(), "queryWps: 未找到运行中的 WPS");
}

} // namespace
