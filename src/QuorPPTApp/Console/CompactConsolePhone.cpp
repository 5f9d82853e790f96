// The phone card: the QR tile of the relay link or of the local link, the network summary,
// and the network help popover that the hints card opens too.
#include "CompactConsole.h"

#include "ConsoleCardParts.h"
#include "Coordinator/ConsoleViewModel.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

using namespace ConsoleStyle;

namespace {

// Sets only font and colour and leaves every other part of the look at its default. The copy and
// retry keys of the help panel and the key that opens it are made from this.
KeyLook linkLook(double size, const QColor &color)
{
    KeyLook look;
    look.font = systemFont(size, Weight::semibold);
    look.text = color;
    return look;
}

// A QR code with a title, a description and two small buttons beside it.
struct PhoneTile
{
    // The whole tile, shown or hidden as one. Both pointers are plain references to widgets that
    // Qt's parent chain owns, so copying this struct into a lambda copies no widget.
    QWidget *widget;
    // The code square inside that tile, kept apart so that its image can be replaced without
    // rebuilding the texts and buttons.
    QrSquare *code;
};

// A popover: a white bubble whose arrow on its top edge points at the middle of the button
// it hangs from, with a soft shadow. It closes on a click outside it.
class Popover final : public QWidget
{
public:
    // A Qt::Popup window is closed by the toolkit on an outside click, so no code here watches the
    // mouse. The system's shadow is turned off because paintEvent draws one that follows the
    // bubble. The callback runs at each hide, whatever caused it.
    Popover(QWidget *content, std::function<void()> closed, QWidget *parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
          closed_(std::move(closed))
    {
        // Without this the margin around the bubble, where the shadow fades out, would be painted
        // as a solid rectangle.
        setAttribute(Qt::WA_TranslucentBackground);
        auto *layout = new QVBoxLayout(this);
        const int reach = int(shadowReach(shadow()));
        // The content is inset by the shadow's reach on each side and by the arrow's height on top
        // as well. paintEvent insets the bubble by the same amounts, so a change to one needs the
        // same change in the other.
        layout->setContentsMargins(reach, reach + arrowHeight, reach, reach);
        layout->addWidget(content);
        FocusRing::install(this);
    }

    // Shows the popover under `anchor`, kept on the anchor's screen.
    void showUnder(QWidget *anchor)
    {
        // The width is settled first and the height is then asked for at that width, because
        // wrapped text has no fixed height. It is measured at every opening, so text that has
        // changed in the meantime still fits.
        const int width = layout()->totalMinimumSize().width();
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                         : layout()->totalSizeHint().height();
        resize(width, height);
        // The middle of the anchor's lower edge in global coordinates, since the popover is a
        // window of its own and is placed on the screen.
        const QPoint tip = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        const int reach = int(shadowReach(shadow()));
        // The arrow's tip is drawn one shadow reach below the window's top, so the window has to
        // start that much higher. With the button's edge at y 100 and a reach of 20, the window
        // starts at 82 and the tip lands at 102, a gap of 2.
        QPoint topLeft(tip.x() - width / 2, tip.y() + 2 - reach);
        if (const QScreen *screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // The window may pass the screen's edge by the shadow's reach, as only shadow lies
            // there. For an area from 0 to 1439, a width of 420 and a reach of 20, x may run from
            // -20 to 1039, which puts the bubble's right edge at 1439. The inner max keeps the
            // upper bound above the lower one on a narrow screen, as std::clamp requires.
            topLeft.setX(std::clamp(topLeft.x(), area.left() - reach, std::max(area.left(), area.right() - width + reach)));
        }
        // Whatever the screen, the arrow still points at the button.
        const int arrowReach = reach + int(radius + arrowHalfWidth);
        // This second clamp comes last so that it wins over the screen's. It keeps the tip at
        // least the reach plus 23 (corner radius 12, half arrow 11) from either side of the
        // window. With the numbers above and a button at x 1400, the range is 1023 to 1357 and
        // 1039 stands.
        topLeft.setX(std::clamp(topLeft.x(), tip.x() - width + arrowReach, tip.x() - arrowReach));
        // Turned into the window's own coordinates for paintEvent; in the same example this is
        // 361.
        arrowX_ = tip.x() - topLeft.x();
        move(topLeft);
        show();
        // The arrow may have moved within a window of unchanged size, so a repaint is asked for
        // explicitly.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double reach = shadowReach(shadow());
        const QRectF bubble = QRectF(rect()).adjusted(reach, reach + arrowHeight, -reach, -reach);
        paintDropShadow(painter, bubble, shadow());
        QPainterPath shape;
        shape.addRoundedRect(bubble, radius, radius);
        // The same limit as in showUnder, now against the bubble itself: the arrow's foot must
        // stay on the straight part of the top edge and off the rounded corners.
        const double x = std::clamp(double(arrowX_), bubble.left() + radius + arrowHalfWidth,
                                    bubble.right() - radius - arrowHalfWidth);
        QPainterPath arrow;
        // The foot reaches half a pixel into the bubble so that the two shapes overlap. United,
        // they give a single outline with no line drawn across the arrow's base.
        arrow.moveTo(x - arrowHalfWidth, bubble.top() + 0.5);
        arrow.lineTo(x, bubble.top() - arrowHeight);
        arrow.lineTo(x + arrowHalfWidth, bubble.top() + 0.5);
        arrow.closeSubpath();
        shape = shape.united(arrow);
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(faded(ConsolePalette::ink, 0.12), 1));
        painter.drawPath(shape);
    }

    // Reached both by an outside click and by a hide() from the card, so the owner's flag is
    // cleared on either path.
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (closed_)
            closed_();
    }

private:
    // The constructor, showUnder and paintEvent all take the shadow from here, which keeps
    // margins, position and drawing in step.
    static DropShadow shadow() { return {QColor(0, 0, 0, 40), 12, QPointF(0, 4), radius}; }

    static constexpr int arrowHeight = 10;
    static constexpr double arrowHalfWidth = 11;
    static constexpr double radius = 12;
    std::function<void()> closed_;
    // Set by showUnder before the window appears and read only while painting.
    int arrowX_ = 0;
};

} // namespace

QString CompactConsole::netSummary() const
{
    const QString wifi = vm_.wifiName().isEmpty() ? QStringLiteral("未知 Wi-Fi") : vm_.wifiName();
    const QString lan = vm_.lanIP().isEmpty() ? QStringLiteral("—") : vm_.lanIP();
    return QStringLiteral("当前：") + wifi + QStringLiteral(" · 电脑 ") + lan;
}

NumberedRow *CompactConsole::helpStep(const QString &number, const QString &text)
{
    return new NumberedRow(number, text, {18, systemFont(12, Weight::bold), systemFont(14), ink, 10});
}

// Built once, as the content of the popover that phoneCard creates. The fixed width of 380 gives
// the wrapped steps a definite width, from which the popover works out its height.
QWidget *CompactConsole::netHelpPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("netHelpPanel"));
    panel->setFixedWidth(380);
    auto *stack = new QVBoxLayout(panel);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto *title = new ConsoleText(QStringLiteral("扫不开二维码，通常是这两种网络"), systemFont(16, Weight::semibold),
                                  palette().color(QPalette::WindowText));
    stack->addWidget(title);

    auto *steps = new QVBoxLayout;
    steps->setSpacing(10);
    steps->addWidget(helpStep(QStringLiteral("1"),
                              QStringLiteral("酒店、公司、机场 Wi-Fi 会把每台设备隔开（AP 隔离）。手机和电脑明明连的是同一个网，"
                                             "也互相看不到，所以「同一 Wi-Fi」那张码必然打不开。")));
    steps->addWidget(helpStep(QStringLiteral("2"),
                              QStringLiteral("先扫上面第一张「扫码即控 · 任何网络」。它走公网，不依赖同一个网段。")));
    steps->addWidget(helpStep(QStringLiteral("3"),
                              QStringLiteral("如果连它也显示「中转连不上」，说明这个网络连电脑访问外网也挡了：把电脑连到手机热点，"
                                             "两张码会同时可用；眼镜端一直不受影响。")));
    stack->addLayout(steps);

    auto *computer = new ConsoleText(QString(), systemFont(13), inkSoft);
    computer->setMaxLines(0);
    stack->addWidget(computer);
    follow(
        computer,
        [this, computer] {
            const QString &lan = vm_.lanIP();
            // The address decides whether this line shows at all: without one it is hidden even if
            // the network's name is known. A missing name is only replaced by a general wording.
            computer->setVisible(!lan.isEmpty());
            const QString network = vm_.wifiName().isEmpty() ? QStringLiteral("未知网络") : vm_.wifiName();
            computer->setText(lan.isEmpty() ? QString()
                                            : QStringLiteral("现在这台电脑是 ") + network + QStringLiteral("，内网地址 ") +
                                                  lan + QStringLiteral("。"));
        },
        &vm_, &ConsoleViewModel::wifiNameChanged, &ConsoleViewModel::lanIPChanged);

    stack->addWidget(new Divider);

    auto *actions = new QHBoxLayout;
    auto *copyRelay = new TextKey(QStringLiteral("复制公网遥控链接"), linkLook(14, blueText));
    // The link is read at the click, so after a change of code the key copies the current link and
    // not the one from when the panel was built.
    copyRelay->setAction([this] { copy(vm_.relayLink()); });
    auto *retry = new TextKey(QStringLiteral("重试连接"), linkLook(14, tealDeep));
    retry->setAction([this] {
        if (vm_.onRestartRelay)
            vm_.onRestartRelay();
    });
    actions->addWidget(copyRelay);
    actions->addStretch(1);
    actions->addWidget(retry);
    stack->addLayout(actions);
    return panel;
}

// Builds both tiles and the placeholder once, then only switches their visibility as the links
// change. The network line and the help popover are wired up after them.
QWidget *CompactConsole::phoneCard()
{
    const CardShell shell = cardShell(12);
    shell.card->setObjectName(QStringLiteral("phoneCard"));
    // Its wrapped texts make its height follow its width: never cap it at the unwrapped height.
    shell.card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    shell.stack->addWidget(sectionTitle(QStringLiteral("手机遥控"), QStringLiteral("iphone")));

    // Captures nothing, so all that differs between the tiles comes in as an argument. The two
    // buttons arrive without a parent and are taken over by the tile's layout.
    auto makeTile = [](const QString &objectName, const QString &title, const QColor &titleColor,
                           const QString &description, TextKey *first, TextKey *second) {
        auto *tile = new QWidget;
        tile->setObjectName(objectName);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        // The side of 108 and the radius of 12 match the placeholder made further down.
        auto *code = new QrSquare(108, 96, 12);
        row->addWidget(code, 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(8);
        text->addWidget(new ConsoleText(title, systemFont(16, Weight::semibold), titleColor));
        auto *about = new ConsoleText(description, systemFont(14), inkSoft);
        about->setMaxLines(0);
        text->addWidget(about);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addWidget(first);
        buttons->addWidget(second);
        buttons->addStretch(1);
        text->addLayout(buttons);
        row->addLayout(text, 1);
        return PhoneTile{tile, code};
    };
    const PhoneTile relay = makeTile(
        QStringLiteral("relayTile"), QStringLiteral("扫码即控"), tealDeep,
        QStringLiteral("手机相机扫一下，翻页、黑屏、留话都能控；不在同一个网络也行。"),
        tinyButton(QStringLiteral("复制链接"), false, false, [this] { copy(vm_.relayLink()); }),
        tinyButton(QStringLiteral("换一张码"), false, false, [this] {
            // The same callback as the retry key in the help panel, so both restart the relay.
            if (vm_.onRestartRelay)
                vm_.onRestartRelay();
        }));
    const PhoneTile local = makeTile(
        QStringLiteral("localTile"), QStringLiteral("手机扫码控场"), ink,
        QStringLiteral("手机和电脑连同一个 Wi-Fi 时，扫这张最跟手。"),
        tinyButton(QStringLiteral("复制"), false, false, [this] { copy(vm_.directorLink()); }),
        tinyButton(QStringLiteral("换一张码"), false, false, [this] {
            // A new token needs a new server: stop it, then start it again.
            if (vm_.onStopDirector)
                vm_.onStopDirector();
            if (vm_.onStartDirector)
                vm_.onStartDirector();
        }));
    shell.stack->addWidget(relay.widget);
    shell.stack->addWidget(local.widget);
    // Without any code the card shows where one would be, with the key that makes one: the
    // pre-show checklist sends the presenter here for it.
    QWidget *placeholder = codePlaceholder(108, 12, 30);
    placeholder->setObjectName(QStringLiteral("codePlaceholder"));
    shell.stack->addWidget(placeholder, 0, Qt::AlignLeft);
    // The two tiles are captured by value because they are locals of this method, while the update
    // function lives on after it returns.
    follow(
        shell.card,
        [this, relay, local, placeholder] {
            // A link whose code cannot be made counts as absent.
            const std::optional<QImage> relayCode = vm_.relayLink() ? qrImage(*vm_.relayLink()) : std::nullopt;
            // The local code is made only when the relay gave none, so at most one tile shows, and
            // the placeholder shows when both fail. A relay link whose image cannot be made
            // therefore still lets the local code appear.
            const std::optional<QImage> localCode =
                !relayCode && vm_.directorLink() ? qrImage(*vm_.directorLink()) : std::nullopt;
            // A null image replaces the old one when a code is missing, so a hidden tile does not
            // keep an outdated code.
            relay.code->setImage(relayCode.value_or(QImage()));
            local.code->setImage(localCode.value_or(QImage()));
            relay.widget->setVisible(relayCode.has_value());
            local.widget->setVisible(localCode.has_value());
            placeholder->setVisible(!relayCode && !localCode);
        },
        &vm_, &ConsoleViewModel::relayLinkChanged, &ConsoleViewModel::directorLinkChanged);

    auto *network = new QHBoxLayout;
    network->setSpacing(8);
    network->addWidget(new SymbolView(QStringLiteral("wifi"), 13, Weight::semibold, inkSoft));
    auto *summary = new ConsoleText(QString(), systemFont(13), inkSoft);
    summary->setObjectName(QStringLiteral("netSummary"));
    network->addWidget(summary, 1);
    follow(
        summary, [this, summary] { summary->setText(netSummary()); }, &vm_, &ConsoleViewModel::wifiNameChanged,
        &ConsoleViewModel::lanIPChanged);
    network->addSpacing(6);
    auto *help = new TextKey(QStringLiteral("扫不开？"), linkLook(13, blueText));
    // Only sets the flag. The popover opens through the change signal below, the same way as when
    // another card sets it.
    help->setAction([this] { setShowNetHelp(true); });
    network->addWidget(help);
    shell.stack->addLayout(network);

    // The popover follows showNetHelp, which the hints card sets too; closing it clears the flag.
    auto *popover = new Popover(netHelpPanel(), [this] { setShowNetHelp(false); }, this);
    popover->setObjectName(QStringLiteral("netHelpPopover"));
    // The popover is the connection's context, so the connection ends with it. The visibility
    // tests stop the loop: an outside click hides the popover, its callback clears the flag, and
    // this function then finds nothing left to hide. It hangs from the help key whichever card set
    // the flag.
    connect(this, &CompactConsole::showNetHelpChanged, popover, [this, popover, help] {
        if (showNetHelp() && !popover->isVisible())
            popover->showUnder(help);
        else if (!showNetHelp() && popover->isVisible())
            popover->hide();
    });
    return shell.card;
}
