#include "QrCodeImage.h"

#include <gtest/gtest.h>

TEST(QrCodeImage, ModulesArePixelsInsideAOneModuleQuietZone)
{
    const auto image = QrCodeImage::generate("http://192.168.1.20:18500/", QrCodeImage::Correction::medium);
    ASSERT_TRUE(image);
    // A version's side is 17 + 4 × version modules, plus the quiet zone.
    const int side = image->width() - 2;
    EXPECT_EQ(image->width(), image->height());
    EXPECT_EQ((side - 17) % 4, 0) << side;
    for (int i = 0; i < image->width(); ++i) {
        EXPECT_EQ(qGray(image->pixel(i, 0)), 255);
        EXPECT_EQ(qGray(image->pixel(0, i)), 255);
    }
    // The top-left finder: a dark 7 × 7 ring around a light ring around a dark 3 × 3 core.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(qGray(image->pixel(1 + k, 1)), 0);
        EXPECT_EQ(qGray(image->pixel(1, 1 + k)), 0);
    }
    EXPECT_EQ(qGray(image->pixel(2, 2)), 255);
    EXPECT_EQ(qGray(image->pixel(4, 4)), 0);

    // More correction needs more modules for the same message.
    const auto high = QrCodeImage::generate(QByteArray(60, 'a'), QrCodeImage::Correction::high);
    const auto low = QrCodeImage::generate(QByteArray(60, 'a'), QrCodeImage::Correction::low);
    ASSERT_TRUE(high && low);
    EXPECT_GT(high->width(), low->width());
}

TEST(QrCodeImage, NothingForAnEmptyOrOversizedMessage)
{
    EXPECT_FALSE(QrCodeImage::generate({}, QrCodeImage::Correction::medium));
    EXPECT_FALSE(QrCodeImage::generate(QByteArray(4000, 'x'), QrCodeImage::Correction::medium));
    // Bytes as they are, NUL included.
    EXPECT_TRUE(QrCodeImage::generate(QByteArray("a\0b", 3), QrCodeImage::Correction::medium));
}
