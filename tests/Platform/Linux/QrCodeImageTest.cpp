#include "QrCodeImage.h"

#include <gtest/gtest.h>

namespace {

// The module grid of an image, read back at one pixel per module, after checking that every
// module is one solid scale × scale block of pure black or white.
std::vector<std::vector<bool>> modulesOf(const QImage &image, int scale)
{
    const int count = image.width() / scale;
    std::vector<std::vector<bool>> dark(count, std::vector<bool>(count));
    for (int row = 0; row < count; ++row) {
        for (int column = 0; column < count; ++column) {
            const int value = qGray(image.pixel(column * scale, row * scale));
            EXPECT_TRUE(value == 0 || value == 255) << row << "," << column;
            for (int y = 0; y < scale; ++y)
                for (int x = 0; x < scale; ++x)
                    if (qGray(image.pixel(column * scale + x, row * scale + y)) != value) {
                        ADD_FAILURE() << "module " << row << "," << column << " is not solid";
                        return dark;
                    }
            dark[row][column] = value == 0;
        }
    }
    return dark;
}

// A finder pattern whose top-left module is at (row, column): a dark 7 × 7 ring, a light
// ring inside it, a dark 3 × 3 centre.
bool isFinder(const std::vector<std::vector<bool>> &dark, int row, int column)
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int ring = std::min({y, x, 6 - y, 6 - x});
            if (dark[row + y][column + x] != (ring != 1))
                return false;
        }
    return true;
}

} // namespace

TEST(QrCodeImage, DrawsSolidModulesInsideAOneModuleQuietZone)
{
    const struct
    {
        QByteArray message;
        int scale;
    } cases[] = {
        {"http://192.168.1.23:8765/#t=0123456789abcdef", 8},
        {"https://relay.example.com/ppt/relay.html#r:ROOM42:9f8e7d6c5b4a39281706f5e4d3c2b1a0", 8},
        {QByteArray("讲台左 · 手机遥控"), 3},
        {"a", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const auto image = qrCodeImage(c.message, c.scale);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width(), image->height());
        ASSERT_EQ(image->width() % c.scale, 0);
        const int total = image->width() / c.scale;
        const int symbol = total - 2;
        // Versions 1 to 40 are 21 to 177 modules wide, in steps of 4.
        ASSERT_GE(symbol, 21);
        ASSERT_LE(symbol, 177);
        ASSERT_EQ((symbol - 21) % 4, 0);

        const auto dark = modulesOf(*image, c.scale);
        for (int i = 0; i < total; ++i) {
            EXPECT_FALSE(dark[0][i] || dark[total - 1][i] || dark[i][0] || dark[i][total - 1])
                << "quiet zone dark at " << i;
        }
        EXPECT_TRUE(isFinder(dark, 1, 1));
        EXPECT_TRUE(isFinder(dark, 1, 1 + symbol - 7));
        EXPECT_TRUE(isFinder(dark, 1 + symbol - 7, 1));
        EXPECT_FALSE(isFinder(dark, 1 + symbol - 7, 1 + symbol - 7));
        // The timing patterns alternate between the finders, dark on even positions.
        for (int i = 8; i < symbol - 8; ++i) {
            EXPECT_EQ(dark[1 + 6][1 + i], i % 2 == 0) << "row timing " << i;
            EXPECT_EQ(dark[1 + i][1 + 6], i % 2 == 0) << "column timing " << i;
        }
    }
}

TEST(QrCodeImage, ScaleOnlyEnlargesTheSameSymbol)
{
    const QByteArray link = "https://relay.example.com/ppt/relay.html#r:ROOM42:key";
    const auto one = qrCodeImage(link, 1);
    const auto eight = qrCodeImage(link);
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(eight->size(), one->size() * 8);
    EXPECT_EQ(eight->scaled(one->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation), *one);
}

TEST(QrCodeImage, LongerMessagesNeedLargerSymbols)
{
    const auto small = qrCodeImage("http://10.0.0.2:8765/");
    const auto large = qrCodeImage(QByteArray(600, 'x'));
    ASSERT_TRUE(small && large);
    EXPECT_LT(small->width(), large->width());
}

TEST(QrCodeImage, GivesNothingForWhatNoSymbolHolds)
{
    EXPECT_FALSE(qrCodeImage(QByteArray()).has_value());
    // Version 40 at level M holds 2331 bytes.
    EXPECT_TRUE(qrCodeImage(QByteArray(2331, 'x'), 1).has_value());
    EXPECT_FALSE(qrCodeImage(QByteArray(2332, 'x'), 1).has_value());
    EXPECT_FALSE(qrCodeImage("x", 0).has_value());
}
