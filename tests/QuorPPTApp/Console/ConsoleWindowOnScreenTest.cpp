/*
 * Launches the application on simulated laptop screens and checks that its window fits and its
 * controls can be reached. For each screen it starts a talk, collects the controls, scrolls the
 * areas around one control after another, and compares the part on show with the control's full
 * rectangle.
 */
#include "support/Fixtures/OffscreenScreen.h"
#include "support/Rigs/ConsoleRig.h"
#include "support/Rigs/CoordinatorRig.h"
#include "support/Rigs/WidgetLookup.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// What a presenter works with: every button, slider and field on show.
QList<QWidget *> controls(QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                             (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget));
        // A control scrolled out of sight still passes isVisibleTo, as clipping does not hide it;
        // those are the ones scrollOnto is for.
        if (control && widget->isVisibleTo(window) && widget->window() == window)
            found.append(widget);
    }
    return found;
}

// Moves the bars of every area that holds `widget`, the innermost first, just as far as it
// takes to show it whole.
void scrollOnto(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(parent);
        if (!area)
            continue;
        // Mapped afresh for each area, because scrolling an inner one has already moved the widget
        // within the outer.
        const QRect whole(widget->mapTo(area->viewport(), QPoint()), widget->size());
        const QRect shown = area->viewport()->rect();
        auto scroll = [](QScrollBar *bar, int start, int end, int viewStart, int viewEnd) {
            // With a viewport from 0 to 599, a widget at 640 to 679 moves the bar by 80 and lands
            // at 560 to 599. One too long for the viewport is aligned by its end if that sticks
            // out, so its start stays cut off.
            if (end > viewEnd)
                bar->setValue(bar->value() + end - viewEnd);
            else if (start < viewStart)
                bar->setValue(bar->value() - (viewStart - start));
        };
        scroll(area->horizontalScrollBar(), whole.left(), whole.right(), shown.left(), shown.right());
        scroll(area->verticalScrollBar(), whole.top(), whole.bottom(), shown.top(), shown.bottom());
    }
}

} // namespace

TEST(ConsoleWindowOnScreen, FitsTheScreensPresentersCarryAndScrollsEveryControlFullyOntoThem)
{
    struct Row
    {
        QSize pixels;
        double scale;
    };
    // The visible frames of a 1366 × 768 and a 1280 × 800 laptop, and a 1920 × 1080 one at 150 %.
    const Row rows[] = {{{1366, 743}, 1}, {{1280, 775}, 1}, {{1920, 1080}, 1.5}};
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1×%2 at %3×").arg(row.pixels.width()).arg(row.pixels.height()).arg(row.scale).toStdString());
        // Made before the rig, so the window launches on this screen and is gone before the screen
        // is.
        OffscreenScreen screen(row.pixels, row.scale);
        CoordinatorRig rig;
        rig.launch();
        ConsoleRig::showATalk(rig.app->vm());
        QWidget *window = rig.app->window();
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
        const QRect visible = window->screen()->availableGeometry();
        EXPECT_TRUE(visible.contains(window->frameGeometry()))
            << "window " << window->frameGeometry().width() << "×" << window->frameGeometry().height() << " at "
            << window->frameGeometry().x() << "," << window->frameGeometry().y();

        const QList<QWidget *> all = controls(window);
        EXPECT_GE(all.size(), 30);
        for (QWidget *control : all) {
            scrollOnto(control);
            const QRect whole(control->mapToGlobal(QPoint(0, 0)), control->size());
            // Equality means no scroll area clips the control; the check after it adds that the
            // screen does not cut it off either.
            EXPECT_EQ(shownPart(control, window).translated(window->mapToGlobal(QPoint())), whole)
                << describe(control).toStdString();
            EXPECT_TRUE(visible.contains(whole)) << describe(control).toStdString();
        }
    }
}
