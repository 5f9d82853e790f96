#include "Console/ConsoleFocus.h"
#include "Console/ConsoleInputs.h"
#include "support/Images/Contrast.h"
#include "support/Rigs/ConsoleRig.h"
#include "support/Rigs/WidgetLookup.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Every widget Tab stops at in `window`, in order, from the first, until it comes round again.
QList<QWidget *> tabStops(QWidget *window)
{
    QList<QWidget *> stops;
    window->activateWindow();
    window->setFocus();
    for (int i = 0; i < 200; ++i) {
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || stops.contains(now))
            break;
        stops.append(now);
    }
    return stops;
}

// What a presenter reads as one region: the header, the left column, the right column.
int region(const QWidget *widget, const ConsoleRig &rig)
{
    if (rig.named<QWidget>(QStringLiteral("headerBar"))->isAncestorOf(widget))
        return 0;
    if (rig.named<QWidget>(QStringLiteral("rightColumn"))->isAncestorOf(widget))
        return 2;
    return 1;
}

// Reading order: the next stop is on the same line further right, or on a line below.
bool readsAfter(const QWidget *next, const QWidget *previous, const QWidget *window)
{
    const QRect a(previous->mapTo(window, QPoint()), previous->size());
    const QRect b(next->mapTo(window, QPoint()), next->size());
    const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
    return sameLine ? b.left() > a.left() : b.center().y() > a.center().y();
}

// Where a control's focus ring runs: around the box of a text field, around a slider's handle,
// around the control itself otherwise; 2 to 4 points outside it.
QRect ringedShape(QWidget *control, QWidget *window)
{
    QRect shape(control->mapTo(window, QPoint()), control->size());
    if (qobject_cast<QLineEdit *>(control))
        shape = QRect(control->parentWidget()->mapTo(window, QPoint()), control->parentWidget()->size());
    if (auto *slider = qobject_cast<QSlider *>(control)) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.singleStep = slider->singleStep();
        option.pageStep = slider->pageStep();
        option.state |= QStyle::State_Horizontal;
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        // The handle is round: as tall as it is wide.
        const int side = std::min(handle.width(), handle.height());
        shape = QRect(QPoint(), QSize(side, side));
        shape.moveCenter(handle.center());
        shape.translate(slider->mapTo(window, QPoint()));
    }
    return shape;
}

} // namespace

TEST(ConsoleKeyboard, TabReadsTheHeaderThenTheLeftColumnThenTheRightStoppingOnlyAtControls)
{
    ConsoleRig rig;
    rig.showATalk();
    const QList<QWidget *> stops = tabStops(rig.view.get());
    ASSERT_GE(stops.size(), 30);
    for (qsizetype i = 0; i < stops.size(); ++i) {
        QWidget *stop = stops[i];
        SCOPED_TRACE(describe(stop).toStdString());
        const bool control = qobject_cast<QAbstractButton *>(stop) || qobject_cast<QLineEdit *>(stop) ||
                             qobject_cast<QAbstractSlider *>(stop) || stop->objectName() == QLatin1String("notesView");
        EXPECT_TRUE(control) << "a container takes the focus";
        EXPECT_TRUE(stop->isVisible());
        if (i == 0)
            continue;
        const int from = region(stops[i - 1], rig);
        const int to = region(stop, rig);
        EXPECT_GE(to, from) << "after " << describe(stops[i - 1]).toStdString();
        if (to == from) {
            EXPECT_TRUE(readsAfter(stop, stops[i - 1], rig.view.get()))
                << "after " << describe(stops[i - 1]).toStdString();
        }
    }
    EXPECT_EQ(region(stops.front(), rig), 0);
    EXPECT_EQ(region(stops.back(), rig), 2);
}

namespace {

// Tab reaches every control of `window`, and each shows its ring.
void expectRingsOnEveryStop(ConsoleRig &rig, QWidget *window)
{
    const QList<QWidget *> stops = tabStops(window);
    EXPECT_FALSE(stops.isEmpty());
    for (QWidget *stop : stops) {
        SCOPED_TRACE(describe(stop).toStdString());
        stop->setFocus(Qt::TabFocusReason);
        rig.settle();
        const QImage focused = window->grab().toImage();
        stop->clearFocus();
        rig.settle();
        const QImage unfocused = window->grab().toImage();
        // The middle of each side, 3 points outside the control: on the ring, 2 points wide.
        const QRect ring = ringedShape(stop, window).adjusted(-3, -3, 3, 3);
        const QPoint sides[] = {{ring.center().x(), ring.top()},
                                {ring.center().x(), ring.bottom()},
                                {ring.left(), ring.center().y()},
                                {ring.right(), ring.center().y()}};
        for (const QPoint &side : sides) {
            const QColor on = focused.pixelColor(side);
            const QColor around = unfocused.pixelColor(side);
            EXPECT_GE(Contrast::ratio(on, around), 3.0)
                << "at " << side.x() << "," << side.y() << ": " << on.name().toStdString() << " on "
                << around.name().toStdString();
        }
    }
}

} // namespace

TEST(ConsoleKeyboard, EveryControlTabReachesShowsARingThatStandsOutFromWhatSurroundsIt)
{
    ConsoleRig rig;
    rig.showATalk();
    expectRingsOnEveryStop(rig, rig.view.get());
}

TEST(ConsoleKeyboard, EverySheetsControlsShowTheirRingToo)
{
    ConsoleRig rig;
    rig.showATalk();
    // A manifest with both entries: the update sheet shows all of its buttons.
    ASSERT_TRUE(rig.finishUpdateCheck());
    rig.serveManifest(R"({"mac":{"version":"9.0.0","url":"https://example.com/mac.dmg"},
                          "glasses":{"version":"9.0.0","url":"https://example.com/g.apk"}})");
    rig.updates.check();
    ASSERT_TRUE(rig.finishUpdateCheck());
    struct Row
    {
        const char *name;
        void (CompactConsole::*fill)(QVBoxLayout *);
        std::function<void(bool)> show;
    };
    const Row rows[] = {
        {"updates", &CompactConsole::updateSheet, [&](bool shown) { rig.console().setShowUpdates(shown); }},
        {"scan reminder", &CompactConsole::scanReminderSheet, [&](bool shown) { rig.vm.setShowScanReminder(shown); }},
        {"onboarding", &CompactConsole::onboardingSheet, [&](bool shown) { rig.vm.setShowOnboarding(shown); }},
        {"checklist", &CompactConsole::preflightSheet, [&](bool shown) { rig.vm.setShowPreflight(shown); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.show(true);
        rig.settle();
        QDialog *sheet = rig.console().presentedSheet(row.fill);
        ASSERT_NE(sheet, nullptr);
        expectRingsOnEveryStop(rig, sheet);
        row.show(false);
        rig.settle();
    }
}

TEST(ConsoleKeyboard, OnALaptopsWindowEachControlTabReachesScrollsWholeIntoView)
{
    ConsoleRig rig;
    rig.showATalk();
    // The window on a 1366 × 768 laptop: its body and its right column both scroll.
    rig.view->resize(820, 743);
    rig.settle();
    const QList<QWidget *> stops = tabStops(rig.view.get());
    ASSERT_GE(stops.size(), 30);
    // Round once more from the first, which has the focus again, Tab after Tab, looking at each
    // control as it takes the focus.
    for (QWidget *stop : stops.mid(1) + stops.mid(0, 1)) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        rig.settle();
        ASSERT_EQ(QApplication::focusWidget(), stop);
        SCOPED_TRACE(describe(stop).toStdString());
        EXPECT_EQ(shownPart(stop, rig.view.get()).size(), stop->size());
    }
}

// A click puts the focus where the user pointed and leaves the body where they scrolled it,
// also once keys have moved the focus before; the keys go on bringing their control into view.
TEST(ConsoleKeyboard, AClickIntoAPartlyHiddenControlDoesNotScrollTheBody)
{
    ConsoleRig rig;
    rig.showATalk();
    // The window at its smallest, under a title of two lines: the script begins near its bottom.
    rig.vm.setDocumentTitle(QStringLiteral("2024 年度产品战略与渠道合作伙伴大会 · 主会场 · 下午场：新品发布与价格政策说明"));
    rig.view->resize(780, 660);
    rig.settle();
    QTest::keyClick(rig.view.get(), Qt::Key_Tab);
    rig.settle();
    ASSERT_TRUE(rig.view->testAttribute(Qt::WA_KeyboardFocusChange));
    QScrollArea *body = rig.view->body();
    QScrollBar *down = body->verticalScrollBar();

    for (const char *name : {"notesView", "cueField"}) {
        SCOPED_TRACE(name);
        QWidget *control = rig.named<QWidget>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr);
        // The body scrolled so that only the control's top 20 points show, at the window's
        // bottom edge: too little to show its text cursor whole with room around it.
        const int top = control->mapTo(body->widget(), QPoint()).y();
        down->setValue(top + 20 - body->viewport()->height());
        rig.settle();
        const int scrolled = down->value();
        ASSERT_GT(scrolled, 0);
        ASSERT_EQ(shownPart(control, rig.view.get()).height(), 20);

        const QPoint at(control->width() / 2, 10);
        QTest::mousePress(control, Qt::LeftButton, {}, at);
        rig.settle();
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(down->value(), scrolled) << "while the button is down";
        QTest::mouseRelease(control, Qt::LeftButton, {}, at);
        rig.settle();
        EXPECT_EQ(down->value(), scrolled);
    }

    // From the script, Tab goes on to the cue field below it and brings it whole into view.
    rig.named<QWidget>(QStringLiteral("notesView"))->setFocus(Qt::MouseFocusReason);
    QWidget *field = rig.named<QWidget>(QStringLiteral("cueField"));
    down->setValue(0);
    rig.settle();
    ASSERT_LT(shownPart(field, rig.view.get()).height(), field->height());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    rig.settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(shownPart(field, rig.view.get()).size(), field->size());
}

// The ring stays on its control as the control moves: a slider's handle as keys move it, a key
// as the body scrolls, and as a text above it grows a line.
TEST(ConsoleKeyboard, TheRingFollowsItsControlAsItMoves)
{
    ConsoleRig rig;
    rig.showATalk();
    rig.view->resize(820, 743);
    rig.settle();
    auto *ring = rig.console().findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(ring, nullptr);
    rig.view->activateWindow();
    QTest::keyClick(rig.view.get(), Qt::Key_Tab);
    const auto expectRingAround = [&](QWidget *control) {
        SCOPED_TRACE(describe(control).toStdString());
        const QRect shape = ringedShape(control, &rig.console());
        EXPECT_TRUE(ring->isVisible());
        const int outside = FocusRing::gap + FocusRing::width;
        EXPECT_TRUE(ring->geometry().contains(shape.adjusted(-outside, -outside, outside, outside)))
            << "ring " << ring->geometry().x() << "," << ring->geometry().y() << " around " << shape.x() << ","
            << shape.y();
        EXPECT_TRUE(shape.adjusted(-outside - 2, -outside - 2, outside + 2, outside + 2).contains(ring->geometry()));
    };

    QSlider *slider = rig.named<SliderRow>(QStringLiteral("brightnessRow"))->slider();
    slider->setFocus(Qt::TabFocusReason);
    rig.settle();
    expectRingAround(slider);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    rig.settle();
    expectRingAround(slider);

    QAbstractButton *next = rig.button(QStringLiteral("下一页"));
    next->setFocus(Qt::TabFocusReason);
    rig.settle();
    expectRingAround(next);
    rig.view->body()->verticalScrollBar()->setValue(60);
    rig.settle();
    expectRingAround(next);
    rig.vm.setDocumentTitle(QStringLiteral("2024 年度产品战略与渠道合作伙伴大会 · 主会场 · 下午场：新品发布与价格政策说明"));
    rig.settle();
    expectRingAround(next);
}
