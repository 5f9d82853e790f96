#include "Console/ConsoleCardParts.h"
#include "Coordinator/AppDelegate.h"
#include "support/Images/QrDecoder.h"
#include "support/Rigs/ConsoleRig.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

const QSize minimumSize(1260, 866);

// The size the window opens at on a 1920 × 1080 screen.
QSize defaultSize()
{
    return AppDelegate::mainWindowSize(QSizeF(1920, 1080)).toSize().expandedTo(minimumSize);
}

QString describe(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char('#') + widget->objectName();
    if (const auto *label = qobject_cast<const ConsoleText *>(widget))
        text += QStringLiteral(" \"") + label->text().left(24) + QLatin1Char('"');
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return text + QStringLiteral(" %1×%2").arg(widget->width()).arg(widget->height());
}

// A widget lies inside its parent, except what a scroll area's viewport holds: that may be
// larger than the viewport, which shows part of it at a time.
bool clippedByItsParent(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (!parent || widget->isWindow())
        return false;
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
        area && area->viewport() == parent)
        return false;
    return !parent->rect().contains(widget->geometry());
}

// Given less than it needs: less than its minimum size, less height than its wrapped lines
// take at its width, or, for a one-line text, less than its natural width unless it is cut
// with the whole text as its tooltip.
bool squeezed(const QWidget *widget)
{
    QSize need = widget->minimumSizeHint().expandedTo(widget->minimumSize());
    const QSizePolicy policy = widget->sizePolicy();
    if (policy.horizontalPolicy() == QSizePolicy::Ignored)
        need.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored)
        need.setHeight(0);
    if (widget->hasHeightForWidth())
        need.setHeight(std::max(need.height(), widget->heightForWidth(widget->width())));
    if (const auto *label = qobject_cast<const ConsoleText *>(widget);
        label && !label->hasHeightForWidth() && policy.horizontalPolicy() != QSizePolicy::Ignored &&
        label->toolTip() != label->text())
        need.setWidth(std::max(need.width(), label->sizeHint().width()));
    return widget->width() < need.width() || widget->height() < need.height();
}

QStringList faults(const QWidget *root)
{
    QStringList found;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root) || widget->isWindow())
            continue;
        if (clippedByItsParent(widget))
            found.append(QStringLiteral("clipped: ") + describe(widget));
        if (squeezed(widget))
            found.append(QStringLiteral("squeezed: ") + describe(widget));
    }
    return found;
}

// The part of `widget` that shows in the window, in the window's coordinates.
QRect shownPart(const QWidget *widget, const QWidget *window)
{
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    return shown;
}

} // namespace

TEST(CompactConsoleLayout, ThePhoneCodeScansFromTheWindowAtTheMinimumAndTheDefaultSize)
{
    ConsoleRig rig;
    rig.showATalk();
    for (const QSize size : {minimumSize, defaultSize()}) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        const QImage window = rig.snapshotAt(size);
        ASSERT_EQ(window.size(), size);
        EXPECT_EQ(decodeQrCodes(window), QStringList{ConsoleRig::talkRelayLink().toString(QUrl::FullyEncoded)});
        // The code square keeps its size and shows whole, quiet zone and all.
        auto *code = rig.named<QWidget>(QStringLiteral("relayTile"))->findChild<QrSquare *>();
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->size(), QSize(108, 108));
        EXPECT_EQ(shownPart(code, rig.view.get()).size(), QSize(108, 108));
    }
}

TEST(CompactConsoleLayout, NothingIsClippedOrSqueezedAtAnySizeFromTheMinimumUp)
{
    for (const bool talk : {false, true}) {
        SCOPED_TRACE(talk ? "during a talk" : "at first launch");
        ConsoleRig rig;
        if (talk) {
            rig.showATalk();
            // The rows that show only now and then, all at once.
            rig.vm.setIsBlank(true);
            rig.vm.setScriptHidden(true);
            rig.console().setGotoHint(QStringLiteral("只有 24 页"));
            rig.vm.setGlassesChoices({{QStringLiteral("a"), QStringLiteral("讲台左"), -50, true},
                                      {QStringLiteral("b"), QStringLiteral("备用"), -70, false}});
        }
        for (const QSize size : {minimumSize, QSize(1260, 900), defaultSize(), QSize(1440, 1000), QSize(1700, 1300)}) {
            SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
            rig.view->resize(size);
            rig.settle();
            EXPECT_EQ(rig.view->size(), size);
            EXPECT_EQ(faults(rig.view.get()), QStringList());
        }
    }
}

TEST(CompactConsoleLayout, TheRightColumnScrollsOnlyWhileTheWindowIsShorterThanItsCards)
{
    ConsoleRig rig;
    rig.showATalk();
    auto *column = rig.named<CardColumn>(QStringLiteral("rightColumn"));
    ASSERT_NE(column, nullptr);
    auto *hints = rig.named<QWidget>(QStringLiteral("hintsCard"));
    auto *exportButton = rig.button(QStringLiteral("导出这次复盘"));
    ASSERT_TRUE(hints && exportButton);

    // Tall enough: nothing scrolls and the hints card reaches the bottom of the column.
    rig.view->resize(defaultSize());
    rig.settle();
    EXPECT_EQ(column->verticalScrollBar()->maximum(), 0);
    QScrollBar *bar = column->scroller();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hints->mapTo(rig.view.get(), QPoint(0, hints->height())).y(), defaultSize().height() - 24);

    // At the minimum the column scrolls, and its bar shows in the window's margin beside it.
    rig.view->resize(minimumSize);
    rig.settle();
    QScrollBar *scroll = column->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), scroll->maximum());
    const QRect cards(rig.named<QWidget>(QStringLiteral("glassesCard"))->mapTo(rig.view.get(), QPoint(0, 0)),
                      QSize(452, 1));
    EXPECT_GE(bar->mapTo(rig.view.get(), QPoint(0, 0)).x(), cards.right() + 1);
    EXPECT_LE(bar->mapTo(rig.view.get(), QPoint(bar->width(), 0)).x(), minimumSize.width());
    EXPECT_LT(shownPart(exportButton, rig.view.get()).height(), exportButton->height());

    // The wheel over the column scrolls it, and the bar follows.
    const QPoint over = column->viewport()->rect().center();
    QWheelEvent wheel(over, column->viewport()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(column->viewport(), &wheel);
    EXPECT_GT(scroll->value(), 0);
    EXPECT_EQ(bar->value(), scroll->value());

    // Scrolled to its end, the hints card's buttons show whole above the window's bottom margin.
    bar->setValue(bar->maximum());
    rig.settle();
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_EQ(shownPart(exportButton, rig.view.get()).size(), exportButton->size());
    EXPECT_EQ(hints->mapTo(rig.view.get(), QPoint(0, hints->height())).y(), minimumSize.height() - 24);

    // Growing the window again takes the scrolling away.
    rig.view->resize(defaultSize());
    rig.settle();
    EXPECT_EQ(scroll->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
}

TEST(CompactConsoleLayout, SettlingReturnsOnlyOnceATextThatGrewALineHasItsRoom)
{
    ConsoleRig rig;
    rig.showATalk();
    rig.view->resize(defaultSize());
    rig.settle();
    auto *title = rig.named<ConsoleText>(QStringLiteral("documentTitle"));
    const int oneLine = title->height();
    rig.vm.setDocumentTitle(QString(40, QChar(0x957F)));
    rig.settle();
    EXPECT_GT(title->height(), oneLine);
    EXPECT_EQ(title->height(), title->heightForWidth(title->width()));
    // What lies below it has moved down to make that room.
    auto *counter = rig.named<QWidget>(QStringLiteral("pageCounter"));
    EXPECT_GE(counter->mapTo(rig.view.get(), QPoint()).y(),
              title->mapTo(rig.view.get(), QPoint(0, title->height())).y());
}

TEST(CompactConsoleLayout, LongOutsideTextsAreCutToTheirColumnWithTheWholeTextAsTipAndName)
{
    // Names and texts that come from the glasses, the network or the user, far longer than
    // their line.
    const QString nickname = QString(24, QChar(0x8BB2)); // 讲讲讲…
    const QString profile = QStringLiteral("Halvo X1 Pro Max Developer Edition · 1920x1080 · 120Hz · 双目");
    const QString wifi = QStringLiteral("酒店大堂访客网络-请在前台领取密码-5G-Extended-Guest");
    struct Row
    {
        const char *text;
        std::function<void(ConsoleViewModel &)> set;
        QString objectName;
        QString whole;
    };
    const Row rows[] = {
        {"nickname", [&](ConsoleViewModel &vm) { vm.setGlassesNickname(nickname); }, "glassesTitle", nickname},
        {"profile", [&](ConsoleViewModel &vm) { vm.setGlassesProfileText(profile); }, "glassesModel", profile},
        {"Wi-Fi name", [&](ConsoleViewModel &vm) { vm.setWifiName(wifi); }, "netSummary",
         QStringLiteral("当前：") + wifi + QStringLiteral(" · 电脑 192.168.1.23")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        ConsoleRig rig;
        rig.showATalk();
        row.set(rig.vm);
        rig.settle();

        auto *column = rig.named<CardColumn>(QStringLiteral("rightColumn"));
        for (const char *card : {"glassesCard", "phoneCard", "displayCard", "hintsCard"}) {
            auto *widget = rig.named<QWidget>(QString::fromLatin1(card));
            EXPECT_EQ(widget->width(), 452) << card;
            EXPECT_LE(widget->mapTo(column, QPoint(widget->width(), 0)).x(), column->viewport()->width()) << card;
        }
        auto *text = rig.named<ConsoleText>(row.objectName);
        EXPECT_TRUE(text->shownText().endsWith(QStringLiteral("…"))) << text->shownText().toStdString();
        EXPECT_EQ(text->toolTip(), row.whole);
        EXPECT_EQ(text->accessibleName(), row.whole);
        // What lies beside it keeps its place in the column.
        for (QWidget *beside : {rig.named<QWidget>(QStringLiteral("glassesRescan")),
                                static_cast<QWidget *>(rig.named<SliderRow>(QStringLiteral("brightnessRow"))->readout()),
                                static_cast<QWidget *>(rig.button(QStringLiteral("扫不开？")))}) {
            EXPECT_EQ(shownPart(beside, rig.view.get()).size(), beside->size()) << describe(beside).toStdString();
        }
        EXPECT_EQ(faults(rig.view.get()), QStringList());
    }
}

TEST(CompactConsoleLayout, TheScriptKeepsFourLinesBesideATwoLineTitleAndALongNextPage)
{
    ConsoleRig rig;
    rig.showATalk();
    const QString title = QStringLiteral("2024 年度产品战略与渠道合作伙伴大会 · 主会场 · 下午场：新品发布与价格政策说明");
    const QString next = QString(220, QChar(0x4E0B)); // one long paragraph: 下下下…
    rig.vm.setDocumentTitle(title);
    rig.vm.setNextSlideCueText(next);
    rig.settle();

    // The title shows its two lines whole.
    auto *heading = rig.named<ConsoleText>(QStringLiteral("documentTitle"));
    ASSERT_EQ(heading->shownText().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(heading->height(), heading->heightForWidth(heading->width()));
    // The next page keeps to two lines, the rest in its tip.
    auto *cue = rig.named<ConsoleText>(QStringLiteral("nextSlideCue"));
    EXPECT_EQ(cue->shownText().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(cue->shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(cue->toolTip(), next);
    // The script keeps four lines of its font.
    auto *notes = rig.named<QWidget>(QStringLiteral("notesView"));
    EXPECT_GE(notes->height(), 4 * QFontMetricsF(notes->font()).lineSpacing());
    // Room for all of it comes from scrolling the window's body, not from squeezing.
    EXPECT_GT(rig.view->body()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(faults(rig.view.get()), QStringList());
}
