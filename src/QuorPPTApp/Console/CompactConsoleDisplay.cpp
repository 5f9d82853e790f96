// The display and hints cards: the brightness and font-size sliders, the first-use hints, the
// rehearsal export and the way to the network help.
#include "CompactConsole.h"

#include "Coordinator/ConsoleViewModel.h"

#include <QBoxLayout>
#include <cmath>

using namespace ConsoleStyle;

QWidget *CompactConsole::displayCard()
{
    const CardShell shell = cardShell(12);
    shell.card->setObjectName(QStringLiteral("displayCard"));
    shell.stack->addWidget(sectionTitle(QStringLiteral("眼镜显示"), QStringLiteral("sun.max.fill")));

    // Every new value tells the coordinator both values, brightness first, truncated toward
    // zero; a pair the glasses have already (sent before, or reported by them) is not sent again.
    auto sent = [this] { return std::pair(int(std::trunc(vm_.brightness())), int(std::trunc(vm_.fontScale()))); };
    auto change = [this, sent](void (ConsoleViewModel::*write)(const double &), double value) {
        const auto before = sent();
        (vm_.*write)(value);
        const auto after = sent();
        if (after != before && vm_.onDisplayChanged)
            vm_.onDisplayChanged(after.first, after.second);
    };
    SliderRow *brightness = sliderRow(
        QStringLiteral("亮度"), [this] { return vm_.brightness(); },
        [change](double value) { change(&ConsoleViewModel::setBrightness, value); }, 10, 100);
    SliderRow *fontScale = sliderRow(
        QStringLiteral("字号"), [this] { return vm_.fontScale(); },
        [change](double value) { change(&ConsoleViewModel::setFontScale, value); }, 70, 160);
    brightness->setObjectName(QStringLiteral("brightnessRow"));
    fontScale->setObjectName(QStringLiteral("fontScaleRow"));
    follow(brightness, [brightness] { brightness->refresh(); }, &vm_, &ConsoleViewModel::brightnessChanged);
    follow(fontScale, [fontScale] { fontScale->refresh(); }, &vm_, &ConsoleViewModel::fontScaleChanged);
    shell.stack->addWidget(brightness);
    shell.stack->addWidget(fontScale);
    return shell.card;
}

QWidget *CompactConsole::hintsCard()
{
    const CardShell shell = cardShell(12, true);
    shell.card->setObjectName(QStringLiteral("hintsCard"));
    shell.stack->addWidget(sectionTitle(QStringLiteral("第一次用？三步上手"), QStringLiteral("sparkles")));
    shell.stack->addWidget(hintRow(QStringLiteral("1"), QStringLiteral("打开 PowerPoint、Keynote 或 WPS，点「开始播放」。")));
    shell.stack->addWidget(hintRow(
        QStringLiteral("2"), QStringLiteral("手机扫弹窗里的二维码，再点「已扫码，开始播放」，电脑会自动最小化。")));
    shell.stack->addWidget(hintRow(
        QStringLiteral("3"), QStringLiteral("黑屏三个妙用：把注意力收回你、活动换场、上台合影挡投影光；眼镜里照常看讲稿。")));
    // The buttons sit at the bottom of the card however tall the column is.
    shell.stack->addStretch(1);

    auto look = [](const QColor &fill, const QColor &text, const QColor &edge) {
        KeyLook result;
        result.font = systemFont(14, Weight::semibold);
        result.text = text;
        result.fill = fill;
        result.border = edge;
        result.radius = 10;
        result.padding = QMargins(14, 9, 14, 9);
        return result;
    };
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *exportReport = new TextKey(QStringLiteral("导出这次复盘"), look(softFill, ink, keyEdge));
    exportReport->setAction([this] {
        if (vm_.onExportRehearsalReport)
            vm_.onExportRehearsalReport();
    });
    auto *netHelp = new TextKey(QStringLiteral("扫不开二维码？"), look(faded(blue, 0.10), blueText, blue));
    netHelp->setAction([this] { setShowNetHelp(true); });
    buttons->addWidget(exportReport);
    buttons->addWidget(netHelp);
    buttons->addStretch(1);
    shell.stack->addLayout(buttons);
    return shell.card;
}
