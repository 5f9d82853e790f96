#include "support/Rigs/ConsoleRig.h"

#include <QSlider>
#include <gtest/gtest.h>

namespace {

struct DisplayCall
{
    int brightness;
    int fontScale;
    bool operator==(const DisplayCall &) const = default;
};

std::ostream &operator<<(std::ostream &out, const DisplayCall &call)
{
    return out << "(" << call.brightness << ", " << call.fontScale << ")";
}

} // namespace

TEST(DisplayCard, EverySliderChangeWritesItsFieldAndSendsBothValuesTruncated)
{
    ConsoleRig rig;
    std::vector<DisplayCall> calls;
    rig.vm.onDisplayChanged = [&](int brightness, int fontScale) { calls.push_back({brightness, fontScale}); };
    auto *brightness = rig.named<SliderRow>(QStringLiteral("brightnessRow"));
    auto *fontScale = rig.named<SliderRow>(QStringLiteral("fontScaleRow"));
    ASSERT_TRUE(brightness && fontScale);

    rig.vm.setFontScale(99.99);
    rig.settle();
    EXPECT_EQ(fontScale->readout()->text(), QStringLiteral("99%"));
    EXPECT_TRUE(calls.empty()); // a value from outside moves the slider and tells nobody

    // Dragged to the left end of the brightness range (the slider reports every position).
    brightness->slider()->setValue(brightness->slider()->minimum());
    EXPECT_EQ(rig.vm.brightness(), 10);
    EXPECT_EQ(brightness->readout()->text(), QStringLiteral("10%"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.back(), (DisplayCall{10, 99}));

    // A position between whole numbers is written as it is and sent truncated toward zero.
    const int partWay = int(brightness->slider()->maximum() * (64.8 - 10) / 90);
    brightness->slider()->setValue(partWay);
    EXPECT_NEAR(rig.vm.brightness(), 64.8, 0.01);
    EXPECT_EQ(calls.back(), (DisplayCall{64, 99}));
    EXPECT_EQ(brightness->readout()->text(), QStringLiteral("64%"));

    fontScale->slider()->setValue(fontScale->slider()->maximum());
    EXPECT_EQ(rig.vm.fontScale(), 160);
    EXPECT_EQ(calls.back(), (DisplayCall{64, 160}));
    EXPECT_EQ(calls.size(), 3u);

    // Unset, the slider still sets the field.
    rig.vm.onDisplayChanged = nullptr;
    fontScale->slider()->setValue(fontScale->slider()->minimum());
    EXPECT_EQ(rig.vm.fontScale(), 70);
}

TEST(DisplayCard, SlidersFollowSettingsReportedByTheGlasses)
{
    ConsoleRig rig;
    auto *brightness = rig.named<SliderRow>(QStringLiteral("brightnessRow"));
    rig.vm.setBrightness(100);
    rig.settle();
    EXPECT_EQ(brightness->slider()->value(), brightness->slider()->maximum());
    EXPECT_EQ(brightness->readout()->text(), QStringLiteral("100%"));
    rig.vm.setBrightness(55);
    rig.settle();
    EXPECT_EQ(brightness->readout()->text(), QStringLiteral("55%"));
}

TEST(HintsCard, ShowsThreeHintsAndKeepsItsButtonsAtTheBottomHoweverTallTheWindow)
{
    ConsoleRig rig;
    int exports = 0;
    rig.vm.onExportRehearsalReport = [&] { ++exports; };
    for (const QString &hint : {QStringLiteral("打开 PowerPoint、Keynote 或 WPS，点「开始播放」。"),
                                QStringLiteral("手机扫弹窗里的二维码，再点「已扫码，开始播放」，电脑会自动最小化。"),
                                QStringLiteral("黑屏三个妙用：把注意力收回你、活动换场、上台合影挡投影光；眼镜里照常看讲稿。")})
        EXPECT_EQ(rig.texts(hint).size(), 1) << hint.toStdString();

    auto *card = rig.named<QWidget>(QStringLiteral("hintsCard"));
    QAbstractButton *exportButton = rig.button(QStringLiteral("导出这次复盘"));
    QAbstractButton *helpButton = rig.button(QStringLiteral("扫不开二维码？"));
    ASSERT_TRUE(card && exportButton && helpButton);
    for (const int height : {1000, 1300}) {
        rig.view->resize(1400, height);
        rig.settle();
        const QRect button(exportButton->mapTo(card, QPoint(0, 0)), exportButton->size());
        EXPECT_EQ(card->height() - (button.bottom() + 1), 20) << height; // the card's padding, nothing more
        EXPECT_EQ(helpButton->mapTo(card, QPoint(0, 0)).y(), button.top());
        EXPECT_EQ(helpButton->mapTo(card, QPoint(0, 0)).x(), button.right() + 1 + 10);
    }
    rig.click(exportButton);
    EXPECT_EQ(exports, 1);
    rig.vm.onExportRehearsalReport = nullptr;
    rig.click(exportButton);
    EXPECT_EQ(exports, 1);
}
