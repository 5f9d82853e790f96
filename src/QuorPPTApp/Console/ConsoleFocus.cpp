#include "ConsoleFocus.h"

#include "ConsoleStyle.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

FocusOutline focusOutlineOf(QWidget *focused)
{
    if (auto *outlined = dynamic_cast<FocusOutlined *>(focused))
        return outlined->focusOutline();
    QWidget *parent = focused->parentWidget();
    if (qobject_cast<const QLineEdit *>(focused) && parent) {
        if (auto *box = dynamic_cast<FocusOutlined *>(parent))
            return box->focusOutline();
    }
    return {focused, QRectF(focused->rect()), 6};
}

FocusRing *FocusRing::install(QWidget *host)
{
    return new FocusRing(host);
}

QColor FocusRing::color()
{
    // The palette's blue, darkened until it stands 3:1 from that blue as well as from white:
    // a ring crosses a slider's blue track, and lies beside blue and teal keys.
    static const QColor deepBlue = QColor::fromRgbF(0.017f, 0.218f, 0.42f);
    return deepBlue;
}

FocusRing::FocusRing(QWidget *host) : QWidget(host), host_(host)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

void FocusRing::follow(QWidget *focused)
{
    for (const QPointer<QWidget> &widget : std::as_const(watched_)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    watched_.clear();
    for (const QMetaObject::Connection &connection : std::as_const(handleMoves_))
        disconnect(connection);
    handleMoves_.clear();
    focused_ = focused && host_->isAncestorOf(focused) ? focused : nullptr;
    if (focused_) {
        // The control moves with every widget it lies in: scrolling moves one of them.
        for (QWidget *widget = focused_; widget && widget != host_; widget = widget->parentWidget()) {
            widget->installEventFilter(this);
            watched_.append(widget);
        }
        // A slider's handle, which the ring runs around, moves within it.
        if (auto *slider = qobject_cast<QAbstractSlider *>(focused_.data())) {
            handleMoves_ = {connect(slider, &QAbstractSlider::valueChanged, this, &FocusRing::place),
                            connect(slider, &QAbstractSlider::rangeChanged, this, &FocusRing::place)};
        }
    }
    place();
}

bool FocusRing::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::place()
{
    const bool byKeys = host_->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    if (!focused_ || !focused_->isVisible() || !(byKeys || qobject_cast<QLineEdit *>(focused_.data()))) {
        hide();
        return;
    }
    const FocusOutline outline = focusOutlineOf(focused_);
    const QPoint origin = outline.owner->mapTo(host_, QPoint());
    const QRectF shape = outline.rect.translated(origin);
    const QRect bounds = shape.adjusted(-gap - width - 1, -gap - width - 1, gap + width + 1, gap + width + 1).toAlignedRect();
    // Where the control lies in a scrolled area, only what the area shows of it has a ring.
    QRect visible = host_->rect();
    for (const QWidget *widget = outline.owner; widget && widget != host_; widget = widget->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
            area && area->viewport() == widget)
            visible &= QRect(widget->mapTo(host_, QPoint()), widget->size());
    }
    // A layout pass asks for the ring at every level it moves: only a change is applied.
    const QRectF local = shape.translated(-bounds.topLeft());
    const QRegion mask(visible.translated(-bounds.topLeft()));
    if (local != outline_.rect || outline.radius != outline_.radius) {
        outline_ = {outline.owner, local, outline.radius};
        update();
    }
    if (geometry() != bounds)
        setGeometry(bounds);
    if (this->mask() != mask)
        setMask(mask);
    if (host_->children().constLast() != this)
        raise();
    if (isHidden())
        show();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    auto stroke = [&](double from, double thickness, const QColor &colour) {
        const double middle = from + thickness / 2;
        const QRectF path = outline_.rect.adjusted(-middle, -middle, middle, middle);
        const double radius = std::min(outline_.radius + middle, std::min(path.width(), path.height()) / 2);
        painter.setPen(QPen(colour, thickness));
        painter.drawRoundedRect(path, radius, radius);
    };
    // The gap lies on the card's white even where the control is drawn over something else,
    // such as a slider's track.
    stroke(0, gap, ConsolePalette::cardFill);
    stroke(gap, width, color());
}
