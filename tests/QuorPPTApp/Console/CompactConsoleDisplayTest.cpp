/*
 * Drives the console's display and hints cards through ConsoleRig and checks what reaches the view
 * model's callbacks. Display values travel both ways. Moving a slider writes its field and calls
 * onDisplayChanged with both values, while setting a field from outside moves the slider and calls
 * nothing. After a change from outside, the tests call rig.settle() before they read the widgets.
 * The last test covers the hints card's texts, layout and export button.
 */
#include "support/Rigs/ConsoleRig.h"

#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What one callback received. Both are whole numbers, although the view model accepts a fraction
// such as 99.99 for the font scale.
struct DisplayCall
{
    int brightness;
    int fontScale;
    bool operator==(const DisplayCall &) const = default;
};

// Lets GoogleTest print a failed comparison as "(10, 99)" instead of raw bytes. It must share the
// namespace of DisplayCall to be found.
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
    EXPECT_EQ(brightness->slider()->minimum(), 10);
    EXPECT_EQ(brightness->slider()->maximum(), 100);
    EXPECT_EQ(fontScale->slider()->minimum(), 70);
    EXPECT_EQ(fontScale->slider()->maximum(), 160);

    // Just below 100, so rounding would show 100% while truncating shows 99%.
    rig.vm.setFontScale(99.99);
    rig.settle();
    EXPECT_EQ(fontScale->readout()->text(), QStringLiteral("99%"));
    EXPECT_EQ(fontScale->slider()->value(), 99); // the handle stands where the readout says
    EXPECT_TRUE(calls.empty()); // a value from outside moves the slider and tells nobody

    // Dragged to the left end of the brightness range.
    brightness->slider()->setValue(brightness->slider()->minimum());
    EXPECT_EQ(rig.vm.brightness(), 10);
    EXPECT_EQ(brightness->readout()->text(), QStringLiteral("10%"));
    ASSERT_EQ(calls.size(), 1u);
    // The call also carries the font scale nobody dragged, taken from its field and cut to 99.
    EXPECT_EQ(calls.back(), (DisplayCall{10, 99}));

    fontScale->slider()->setValue(fontScale->slider()->maximum());
    EXPECT_EQ(rig.vm.fontScale(), 160);
    EXPECT_EQ(calls.back(), (DisplayCall{10, 160}));
    EXPECT_EQ(calls.size(), 2u);

    // A value the glasses report is what they have: moving back to it later is sent again,
    // moving to where they already are is not.
    rig.vm.setBrightness(60);
    rig.settle();
    // Two calls so far, then 61 and 60 make four. The 60 is sent although it equals the reported
    // value, because 61 was sent in between.
    brightness->slider()->setValue(61);
    brightness->slider()->setValue(60);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back(), (DisplayCall{60, 160}));

    // Unset, the slider still sets the field.
    rig.vm.onDisplayChanged = nullptr;
    // With no callback set, the change must still reach the field and must not try to call
    // anything.
    fontScale->slider()->setValue(fontScale->slider()->minimum());
    EXPECT_EQ(rig.vm.fontScale(), 70);
}

// Covers the ways a user moves a slider, where several inputs can land on the same percent.
TEST(DisplayCard, KeysAndTheMouseMoveTheSlidersInWholePercentsAndEachValueIsSentOnce)
{
    ConsoleRig rig;
    std::vector<DisplayCall> calls;
    rig.vm.onDisplayChanged = [&](int brightness, int fontScale) { calls.push_back({brightness, fontScale}); };
    auto *brightness = rig.named<SliderRow>(QStringLiteral("brightnessRow"));
    QSlider *slider = brightness->slider();
    ASSERT_EQ(rig.vm.brightness(), 50);

    slider->setFocus();
    // Each arrow press is one percent: 20 presses lead from 50 to 70.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(rig.vm.brightness(), 70);
    EXPECT_EQ(brightness->readout()->text(), QStringLiteral("70%"));
    // Page Up moves by 10, so three of the five presses reach 100 and the last two change nothing.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(rig.vm.brightness(), 100);
    // 51 to 70 one by one, then 80, 90 and 100; the presses past the end send nothing.
    ASSERT_EQ(calls.size(), 23u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(calls[i], (DisplayCall{int(51 + i), 100}));
    EXPECT_EQ(calls[20], (DisplayCall{80, 100}));
    EXPECT_EQ(calls.back(), (DisplayCall{100, 100}));

    // Dragged from one end to the other a pixel at a time: whole numbers only, each once.
    rig.vm.setBrightness(10);
    rig.settle();
    calls.clear();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(10, y));
    for (int x = 10; x <= slider->width() - 10; ++x)
        QTest::mouseMove(slider, QPoint(x, y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 10, y));
    // Must stop the test here if nothing was sent, since back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().brightness, 100);
    EXPECT_EQ(rig.vm.brightness(), 100);
    // Strictly rising values rule out both a repeated percent and a step backwards.
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GT(calls[i].brightness, calls[i - 1].brightness) << i;
}

// Goes up to the maximum and then down again, so the slider has to follow reports in both
// directions.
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

// Each hint must appear exactly once. The card is then measured at two window heights, since extra
// height must not open a gap below the buttons.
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
        // The button's place in the card's own coordinates. QRect's bottom() is the last row
        // inside the rectangle, hence the + 1: a button at y 250 and 30 high has bottom() 279 and
        // ends at 280, which leaves 20 in a card 300 high.
        const QRect button(exportButton->mapTo(card, QPoint(0, 0)), exportButton->size());
        EXPECT_EQ(card->height() - (button.bottom() + 1), 20) << height; // the card's padding, nothing more
        EXPECT_EQ(helpButton->mapTo(card, QPoint(0, 0)).y(), button.top());
        // right() also names the last column inside, so 1 leads to the edge and 10 is the gap
        // between the buttons.
        EXPECT_EQ(helpButton->mapTo(card, QPoint(0, 0)).x(), button.right() + 1 + 10);
    }
    rig.click(exportButton);
    EXPECT_EQ(exports, 1);
    // With the callback cleared, a click must be harmless and the count stays at 1.
    rig.vm.onExportRehearsalReport = nullptr;
    rig.click(exportButton);
    EXPECT_EQ(exports, 1);
}
