// The onboarding sheet, with its three steps and its remembered opt-out, and the scan
// reminder that puts the phone remote's QR code up before the show starts.
#include "CompactConsole.h"

#include "ConsoleCardParts.h"
#include "Coordinator/ConsoleViewModel.h"
#include "Settings.h"

#include <QBoxLayout>

using namespace ConsoleStyle;

namespace {

// The checkbox on the onboarding sheet and its closing button write this same key. A different
// string here would no longer find a choice stored under the old one.
const QString onboardingDoneKey = QStringLiteral("QuorOnboardingDone");
// In this file the key is only bound to the reminder's checkbox. The sheet is laid out the same
// whatever value is stored under it.
const QString skipScanReminderKey = QStringLiteral("QuorSkipScanReminder");

// The link to scan: the relay's, which works from any network, else the local one.
std::optional<QUrl> phoneLink(const ConsoleViewModel &vm)
{
    // The result is empty when neither link exists, so a caller has to test it before use. The
    // order matters: with both links present the local one is not returned.
    return vm.relayLink() ? vm.relayLink() : vm.directorLink();
}

// A sheet's header: an icon tile beside a title and a line under it.
QHBoxLayout *sheetHeader(IconTile *icon, int spacing, const QString &title, double titleSize, const QString &lead,
                         double leadSize)
{
    // The layout comes back without a parent. The caller hands it to its own stack with addLayout,
    // which takes it over along with the widgets in it.
    auto *header = new QHBoxLayout;
    header->setSpacing(spacing);
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ConsoleText(title, systemFont(titleSize, Weight::semibold), ConsolePalette::ink));
    auto *under = new ConsoleText(lead, systemFont(leadSize), ConsolePalette::inkSoft);
    under->setMaxLines(0);
    titles->addWidget(under);
    // The stretch of 1 gives the text column all the width the icon leaves, which is the room the
    // lead has to wrap in.
    header->addLayout(titles, 1);
    return header;
}

} // namespace

// Stands in for a QR code in two places, the scan reminder (186, 16, 44) and the phone card (108,
// 12, 30). The panel does not hide itself once a code exists: each caller keeps the returned
// pointer and switches its visibility when a link changes.
QWidget *CompactConsole::codePlaceholder(int side, double radius, double symbolSize)
{
    auto *placeholder = new RoundedPanel(radius, softFill);
    placeholder->setFixedSize(side, side);
    auto *inner = new QVBoxLayout(placeholder);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    inner->addStretch(1);
    inner->addWidget(new SymbolView(QStringLiteral("qrcode"), symbolSize, Weight::regular, faded(inkSoft, 0.4)), 0,
                     Qt::AlignHCenter);
    inner->addWidget(new SheetButton(QStringLiteral("生成二维码"), SheetButton::Style::prominent,
                                     SheetButton::Size::regular,
                                     [this] {
                                         // The callback is looked up at the click, not when the
                                         // panel is built, so it may be set later. While it is
                                         // unset the click does nothing.
                                         if (vm_.onStartDirector)
                                             vm_.onStartDirector();
                                     }),
                     0, Qt::AlignHCenter);
    inner->addStretch(1);
    return placeholder;
}

// Builds one row: the number badge is held at the top, so it stays level with the title however
// many lines the body wraps to. The row has no parent until the caller adds it to a layout.
QWidget *CompactConsole::onboardingStep(const QString &number, const QString &title, const QString &body)
{
    auto *step = new QWidget;
    auto *row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new NumberBadge(number, 30, systemFont(16, Weight::bold)), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ConsoleText(title, systemFont(17, Weight::semibold), ink));
    auto *text = new ConsoleText(body, systemFont(15), inkSoft);
    text->setMaxLines(0);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    return step;
}

// Fills the stack it is given, from top to bottom: header, steps, footer. The caller owns the
// stack and the sheet around it; closing goes through the view model's flag, not through a widget
// held here.
void CompactConsole::onboardingSheet(QVBoxLayout *stack)
{
    stack->addLayout(sheetHeader(new IconTile(52, 14, QStringLiteral("eyeglasses"), 24, std::nullopt), 14,
                                 QStringLiteral("欢迎使用奎若 PPT 提词翻页器"), 24,
                                 QStringLiteral("不用配置，三步就能上台。"), 15));

    auto *steps = new QVBoxLayout;
    steps->setSpacing(16);
    steps->addWidget(onboardingStep(QStringLiteral("1"), QStringLiteral("戴好眼镜，打开演示文件"),
                                    QStringLiteral("PowerPoint、Keynote、WPS 都行。眼镜连上后，当前页讲稿会自动出现在镜片里。")));
    steps->addWidget(onboardingStep(QStringLiteral("2"), QStringLiteral("点「开始播放」，手机扫码"),
                                    QStringLiteral("弹窗里的二维码用手机相机扫一下，手机就变成遥控器；点确认后电脑自动最小化。")));
    steps->addWidget(onboardingStep(
        QStringLiteral("3"), QStringLiteral("上台只盯两件事"),
        QStringLiteral("大字「上一页 / 下一页」翻页；戴着 Halvo Ring（奎若魔戒）时，转环右转下一页、左转上一页，"
                       "捏合切讲稿分屏。要大家看你、做活动、上台合影时按「黑屏」。")));
    stack->addLayout(steps);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(new SettingsCheckbox(QStringLiteral("以后不再显示这个引导"), env_.settings, onboardingDoneKey,
                                           systemFont(14), inkSoft));
    footer->addStretch(1);
    auto *done = new SheetButton(QStringLiteral("看完了，开始用"), SheetButton::Style::prominent,
                                 SheetButton::Size::large, [this] {
                                     // The flag is stored before the sheet is told to close, so
                                     // whatever reacts to the closing already finds it set.
                                     env_.settings.setValue(onboardingDoneKey, true);
                                     vm_.setShowOnboarding(false);
                                 });
    done->setDefault(true);
    footer->addWidget(done);
    stack->addLayout(footer);
}

// Lays out the code on the left and the steps on the right, with the start keys below. One update
// function further down decides between code and placeholder and fills in the link text, so those
// three cannot disagree.
void CompactConsole::scanReminderSheet(QVBoxLayout *stack)
{
    stack->addLayout(sheetHeader(
        new IconTile(46, 12, QStringLiteral("iphone.radiowaves.left.and.right"), 20, std::nullopt), 12,
        QStringLiteral("上台前，先架好手机遥控器"), 22,
        QStringLiteral("手机扫一下二维码，就能在台上翻页、发纸条、看剩余时间，电脑不用再碰。"), 14));

    auto *body = new QHBoxLayout;
    body->setSpacing(18);
    // The tile: the code while one can be made, else a placeholder that starts the server.
    auto *code = new QrSquare(186, 156, 16);
    code->setObjectName(QStringLiteral("scanReminderCode"));
    // Side 186 and radius 16 repeat the first and last numbers of the code tile above. Change them
    // together, or the steps beside them shift when one replaces the other.
    QWidget *placeholder = codePlaceholder(186, 16, 44);
    placeholder->setObjectName(QStringLiteral("scanReminderPlaceholder"));
    // Both go into the same row, but a hidden widget takes no room in a box layout, so the visible
    // one always sits at the left edge.
    body->addWidget(code, 0, Qt::AlignTop);
    body->addWidget(placeholder, 0, Qt::AlignTop);

    auto *side = new QVBoxLayout;
    side->setSpacing(10);
    side->addWidget(reminderStep(QStringLiteral("1"), QStringLiteral("手机相机对准左边二维码，打开手机遥控器")));
    side->addWidget(reminderStep(QStringLiteral("2"), QStringLiteral("确认页面顶部显示「已连接电脑」、页码跟着动")));
    side->addWidget(reminderStep(QStringLiteral("3"), QStringLiteral("点下面的按钮开始放映，电脑窗口会自动最小化")));
    // The whole link, token and all: it is what the phone opens, and it shows only here.
    auto *link = new ConsoleText(QString(), monospacedFont(12), tealDeep);
    link->setObjectName(QStringLiteral("scanReminderLink"));
    link->setElide(Qt::ElideMiddle);
    // With the Ignored policy the text's own width no longer counts, so a long link cannot widen
    // the sheet. It gets the column's width and is shortened in the middle, which leaves its start
    // and its end readable.
    link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    side->addWidget(link);
    side->addSpacing(2);
    side->addWidget(new SettingsCheckbox(QStringLiteral("以后不再提醒（直接开始放映）"), env_.settings,
                                         skipScanReminderKey, systemFont(13), inkSoft),
                    0, Qt::AlignLeft);
    side->addStretch(1);
    body->addLayout(side, 1);
    stack->addLayout(body);

    // Both link signals are needed, because losing the relay link can bring the local one forward
    // and the other way round.
    follow(
        code,
        [this, code, placeholder, link] {
            const std::optional<QUrl> url = phoneLink(vm_);
            // There are three outcomes. A link with an image shows the code and the link text. A
            // link that gives no image shows the placeholder, yet still the link text. No link at
            // all leaves the placeholder alone.
            const std::optional<QImage> image = url ? qrImage(*url) : std::nullopt;
            code->setImage(image.value_or(QImage()));
            code->setVisible(image.has_value());
            placeholder->setVisible(!image);
            link->setText(url ? url->toString(QUrl::FullyEncoded) : QString());
            link->setVisible(url.has_value());
        },
        &vm_, &ConsoleViewModel::relayLinkChanged, &ConsoleViewModel::directorLinkChanged);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    // Cancelling only clears the flag that shows the sheet; no start callback is run.
    footer->addWidget(new SheetButton(QStringLiteral("取消"), SheetButton::Style::bordered, SheetButton::Size::large,
                                      [this] { vm_.setShowScanReminder(false); }));
    footer->addStretch(1);
    // Both start the show; the coordinator's confirmation closes the sheet.
    auto confirm = [this] {
        // With no callback set, a click leaves the sheet open, since this function does not clear
        // the sheet's flag itself.
        if (vm_.onConfirmStartPresentation)
            vm_.onConfirmStartPresentation();
    };
    // The two start keys share one function and differ only in label and style. Neither checks
    // whether a phone has really connected.
    footer->addWidget(new SheetButton(QStringLiteral("直接开始（不扫码）"), SheetButton::Style::bordered,
                                      SheetButton::Size::large, confirm));
    auto *scanned = new SheetButton(QStringLiteral("已扫码，开始播放"), SheetButton::Style::prominent,
                                    SheetButton::Size::large, confirm);
    scanned->setDefault(true);
    footer->addWidget(scanned);
    stack->addLayout(footer);
}
