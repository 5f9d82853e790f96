/*
 * Holds the console to contrast limits in two ways. The first test drives one console through its
 * states, before a talk, during it, then with the checklist and the update sheet open, and notes
 * text colours and backgrounds as the widgets report them; the ratios are measured together at the
 * end. The second renders the main window and three sheets to images and measures pixels at the
 * controls' left edges, so everything must be open and settled before the grab.
 */
#include "Console/ConsoleCardParts.h"
#include "support/Images/Contrast.h"
#include "support/Rigs/ConsoleRig.h"
#include "support/Rigs/WidgetLookup.h"

#include <QDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using P = ConsolePalette;

struct Pair
{
    QString what;
    // The last loop lays this over the background before measuring, since it may be translucent.
    // By the WCAG formula, half-transparent black on white would score 21 by its bare colour, but
    // it is drawn mid-grey and reaches only about 4.
    QColor text;
    QColor background;
};

// A text in its colour on the surface it lies on, a tinted fill composited over that surface.
Pair onSurface(const QString &what, const QColor &text, const QColor &fill, const QColor &surface)
{
    return {what, text, Contrast::composite(fill, surface)};
}

} // namespace

TEST(ConsoleContrast, EveryColouredTextStandsOutFromWhatItLiesOn)
{
    ConsoleRig rig;
    const QColor card = P::cardFill;
    const QColor row = Contrast::composite(P::softFill, card); // checklist rows
    const QColor box = Contrast::composite(ConsoleStyle::faded(P::softFill, 0.7), card); // update rows
    std::vector<Pair> pairs;

    // Before a talk: nothing connected, no deck, a hint beside the page field, no phone code.
    rig.console().setGotoHint(QStringLiteral("只有 12 页"));
    rig.settle();
    QWidget *window = rig.view.get();
    // A lookup that finds nothing adds no pair and lets the test run on; the count before the last
    // loop limits how many may be missing.
    if (TextTag *pill = withText<TextTag>(window, QStringLiteral("眼镜未连接")))
        pairs.push_back(onSurface("眼镜未连接", pill->look().text, pill->look().fill, card));
    // This label is read again once the talk runs, so its colour is copied into a pair now, before
    // the state changes.
    auto *status = rig.named<ConsoleText>(QStringLiteral("showStatus"));
    pairs.push_back({"等待演示软件", status->color(), card});
    if (TextKey *safe = withText<TextKey>(window, QStringLiteral("回安全画面")))
        pairs.push_back({"回安全画面", safe->look().text, card});
    pairs.push_back({"只有 N 页", rig.named<ConsoleText>(QStringLiteral("gotoHint"))->color(), card});
    auto *pageBox = static_cast<FieldBox *>(rig.named<QLineEdit>(QStringLiteral("gotoField"))->parentWidget());
    pairs.push_back({"页码", pageBox->overlayColor(), P::softFill});
    auto *cue = rig.named<QLineEdit>(QStringLiteral("cueField"));
    pairs.push_back({"点常用语，或自己写一句", cue->palette().color(QPalette::PlaceholderText), P::softFill});

    // During a talk.
    rig.showATalk();
    if (TextTag *pill = withText<TextTag>(window, QStringLiteral("眼镜已连接")))
        pairs.push_back(onSurface("眼镜已连接", pill->look().text, pill->look().fill, card));
    pairs.push_back({"正在放映", status->color(), card});
    pairs.push_back({"the timer line", rig.named<ConsoleText>(QStringLiteral("timerLine"))->color(), card});
    pairs.push_back({"the glasses' model", rig.named<ConsoleText>(QStringLiteral("glassesModel"))->color(), card});
    if (TextTag *next = withText<TextTag>(window, QStringLiteral("下一页")))
        pairs.push_back(onSurface("下一页", next->look().text, next->look().fill, card));
    if (ConsoleText *title = withText<ConsoleText>(window, QStringLiteral("扫码即控")))
        pairs.push_back({"扫码即控", title->color(), card});
    const auto *selector = rig.named<PullDownButton>(QStringLiteral("targetMenu"));
    pairs.push_back(onSurface("the application selector", selector->look().color, selector->look().fill, card));
    const auto *choices = rig.named<PullDownButton>(QStringLiteral("glassesChoicesMenu"));
    pairs.push_back(onSurface("the glasses menu", choices->look().color, choices->look().fill, card));
    for (const QString &link : {QStringLiteral("扫不开？"), QStringLiteral("扫不开二维码？"), QStringLiteral("复制公网遥控链接"),
                                QStringLiteral("重试连接")}) {
        if (TextKey *key = withText<TextKey>(window, link, false))
            pairs.push_back(onSurface(link, key->look().text, key->look().fill, card));
    }

    // The checklist, half ready.
    rig.vm.setShowPreflight(true);
    rig.vm.setCueVolume(0);
    rig.settle();
    QDialog *checklist = rig.console().presentedSheet(&CompactConsole::preflightSheet);
    ASSERT_NE(checklist, nullptr);
    if (ConsoleText *remedy = withText<ConsoleText>(checklist, QStringLiteral("音量被静音了，眼镜听不到提示音")))
        pairs.push_back({"a remedy", remedy->color(), row});
    for (const QString &badge : {QStringLiteral("就绪"), QStringLiteral("待处理")}) {
        if (TextTag *tag = withText<TextTag>(checklist, badge))
            pairs.push_back(onSurface(badge, tag->look().text, tag->look().fill, row));
    }
    rig.vm.setShowPreflight(false);

    // The update sheet, with and without a newer version.
    rig.console().setShowUpdates(true);
    rig.settle();
    QDialog *updates = rig.console().presentedSheet(&CompactConsole::updateSheet);
    ASSERT_NE(updates, nullptr);
    pairs.push_back({"已是最新", updates->findChild<ConsoleText *>(QStringLiteral("macUpdateRowBadge"))->color(), box});
    // The check already under way ends before the manifest is served, so the newer version can
    // only come from the second check. The badge is read once before and once after.
    ASSERT_TRUE(rig.finishUpdateCheck());
    rig.serveManifest(R"({"mac": {"version": "4.2.0", "url": "https://example.invalid/mac.dmg"}})");
    rig.updates.check();
    ASSERT_TRUE(rig.finishUpdateCheck());
    pairs.push_back({"有新版本", updates->findChild<ConsoleText *>(QStringLiteral("macUpdateRowBadge"))->color(), box});

    // At most 23 pairs can come together: 11 are added unconditionally and 12 depend on a lookup.
    // The limit of 20 lets three lookups come back empty; a fourth fails here.
    ASSERT_GE(pairs.size(), 20u);
    for (const Pair &pair : pairs) {
        // Every one of these is smaller than 18 pt: 4.5:1, a text with some transparency as drawn.
        const QColor drawn = Contrast::composite(pair.text, pair.background);
        EXPECT_GE(Contrast::ratio(drawn, pair.background), 4.5)
            << pair.what.toStdString() << ": " << drawn.name().toStdString() << " on "
            << pair.background.name().toStdString();
    }
}

namespace {

// The keys and fields in `window` that are drawn as a shape: everything that can be pressed
// or typed into but a bare text.
QList<QWidget *> shapedControls(QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // The search also descends into dialogs parented to this window. They are windows of their
        // own and not part of its grab, so their controls would be measured against the wrong
        // pixels.
        if (!widget->isVisibleTo(window) || widget->window() != window)
            continue;
        // TextKey is tried first so that its look decides: a visible fill or a visible border is
        // enough, and only a key with neither is skipped.
        if (const auto *key = qobject_cast<TextKey *>(widget)) {
            if (key->look().fill.alpha() == 0 && key->look().border.alpha() == 0)
                continue;
        } else if (!qobject_cast<QAbstractButton *>(widget) && !qobject_cast<FieldBox *>(widget)) {
            continue;
        }
        found.append(widget);
    }
    return found;
}

// How far a control's leading edge, as drawn, stands from what lies just outside it.
double edgeContrast(QWidget *control, const QImage &image, QWidget *window)
{
    // Half-way down the side keeps clear of rounded corners. A control 28 high at (40, 100) gives
    // (40, 114), with x = 37 as the outside and x = 40 and 41 as the edge. Window coordinates
    // index the image directly, which holds at a device pixel ratio of 1, and the control must
    // start at least 3 pixels from the window's left side.
    const QPoint middle = control->mapTo(window, QPoint(0, control->height() / 2));
    const QColor outside = image.pixelColor(middle - QPoint(3, 0));
    // The better of the first two columns counts, since antialiasing can blend the first with the
    // surface outside. An edge nobody can see stays at 1, the ratio of equal colours.
    double best = 1;
    for (int x = 0; x < 2; ++x)
        best = std::max(best, Contrast::ratio(image.pixelColor(middle + QPoint(x, 0)), outside));
    return best;
}

} // namespace

TEST(ConsoleContrast, EveryKeyAndFieldHasAVisibleEdge)
{
    ConsoleRig rig;
    rig.showATalk();
    rig.vm.setIsBlank(true); // an active small key
    ASSERT_TRUE(rig.finishUpdateCheck());
    rig.serveManifest(R"({"mac": {"version": "4.2.0", "url": "https://example.invalid/mac.dmg"},
                          "glasses": {"version": "4.2.0", "url": "https://example.invalid/g.apk"}})");
    rig.updates.check();
    ASSERT_TRUE(rig.finishUpdateCheck());
    // Tall enough that nothing scrolls out of sight.
    rig.view->resize(1260, 1100);
    rig.console().setShowUpdates(true);
    rig.vm.setShowOnboarding(true);
    rig.vm.setShowScanReminder(true);
    rig.settle();
    QList<QWidget *> windows{rig.view.get(), rig.console().presentedSheet(&CompactConsole::updateSheet),
                             rig.console().presentedSheet(&CompactConsole::onboardingSheet),
                             rig.console().presentedSheet(&CompactConsole::scanReminderSheet)};
    for (QWidget *window : windows) {
        ASSERT_NE(window, nullptr);
        const QImage image = window->grab().toImage();
        const QList<QWidget *> controls = shapedControls(window);
        // Without this, a window whose controls were not found would pass with nothing measured.
        EXPECT_FALSE(controls.isEmpty());
        for (QWidget *control : controls) {
            const auto *button = qobject_cast<QAbstractButton *>(control);
            // Shapes need 3:1, less than the 4.5:1 asked of small text. A control that is no
            // button is named by its class alone.
            EXPECT_GE(edgeContrast(control, image, window), 3.0)
                << control->metaObject()->className() << " " << (button ? button->text().toStdString() : "");
        }
    }
}
