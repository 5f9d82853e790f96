#include "ConsoleSurfaces.h"

#include <QBoxLayout>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

using namespace ConsoleStyle;

namespace {

// A dynamic property lets any QWidget serve as a host without a common base class.
constexpr char hostProperty[] = "quorShadowHost";

// The search starts at the parent, so a card that is itself a host still finds the one above it.
// Returns null where no ancestor is marked.
QWidget *hostOf(QWidget *caster)
{
    for (QWidget *parent = caster->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent->property(hostProperty).toBool())
            return parent;
    }
    return nullptr;
}

} // namespace

// Shadows

void ShadowCaster::markAsHost(QWidget *host)
{
    host->setProperty(hostProperty, true);
}

void ShadowCaster::paintShadowsOf(QWidget *host, QPainter &painter)
{
    // The search goes through all levels, so it also finds casters lying on an inner card. The
    // hostOf check below leaves those to that card; otherwise their shadows would be drawn twice.
    const auto children = host->findChildren<QWidget *>();
    for (QWidget *child : children) {
        const auto *caster = dynamic_cast<const ShadowCaster *>(child);
        if (!caster || !child->isVisibleTo(host) || hostOf(child) != host)
            continue;
        // A caster may sit several levels down, so its corner is mapped into the host's
        // coordinates, in which the painter works.
        const QRectF shape(QPointF(child->mapTo(host, QPoint(0, 0))), QSizeF(child->size()));
        paintDropShadow(painter, shape, caster->dropShadow());
    }
}

void ShadowCaster::invalidate(QWidget *caster)
{
    // The whole host is repainted, because the shadow's old and new places both lie outside the
    // caster. Without a host nothing happens.
    if (QWidget *host = hostOf(caster))
        host->update();
}

// ConsoleCard

ConsoleCard::ConsoleCard(QWidget *content, const QColor &bg, const QColor &line, QWidget *parent)
    : QWidget(parent), content_(content), bg_(bg), line_(line)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the content to the layout makes it a child of the card, which deletes it along with
    // itself.
    layout->addWidget(content);
    markAsHost(this);
}

DropShadow ConsoleCard::dropShadow() const
{
    return {faded(Qt::black, 0.05), 10, {0, 3}, cornerRadius};
}

void ConsoleCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF shape(rect());
    // The order matters: the fill goes first, the shadows of the content on top of it, and the
    // border last, so that no shadow darkens the line.
    paintRoundedBox(painter, shape, cornerRadius, bg_, Qt::transparent);
    paintShadowsOf(this, painter);
    paintRoundedBox(painter, shape, cornerRadius, Qt::transparent, line_);
}

void ConsoleCard::moveEvent(QMoveEvent *)
{
    invalidate(this);
}

void ConsoleCard::resizeEvent(QResizeEvent *)
{
    invalidate(this);
}

// LogoMark

LogoMark::LogoMark(int side, double radius, double symbolSize, std::optional<DropShadow> shadow, QWidget *parent)
    : QWidget(parent), radius_(radius), symbolSize_(symbolSize), shadow_(std::move(shadow))
{
    setFixedSize(side, side);
}

DropShadow LogoMark::dropShadow() const
{
    // Without a shadow the colour is transparent, and paintDropShadow returns at once.
    return shadow_.value_or(DropShadow{Qt::transparent, 0, {}, radius_});
}

void LogoMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, ConsolePalette::teal);
    gradient.setColorAt(1, ConsolePalette::blue);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, gradient);
    const double side = SymbolImage::side(symbolSize_);
    SymbolImage::draw(painter, QStringLiteral("eyeglasses"),
                      QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::white, Weight::bold);
}

void LogoMark::moveEvent(QMoveEvent *)
{
    // The size is fixed in the constructor, so a move is handled here and no resize handler is
    // needed.
    invalidate(this);
}

// CardColumn

namespace {

// What the column's cards lie on: it draws their shadows under them.
class CardSurface final : public QWidget
{
public:
    CardSurface() { ShadowCaster::markAsHost(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        ShadowCaster::paintShadowsOf(this, painter);
    }
};

constexpr int scrollerWidth = 6;

// Thin bars: a rounded handle filling a clear track, no arrows.
QString thinScrollBarStyle(int thickness)
{
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
               "QScrollBar::handle { background: rgba(17, 23, 31, 56); border-radius: %2px; margin: 0; }"
               "QScrollBar::handle:vertical { min-height: 36px; }"
               "QScrollBar::handle:horizontal { min-width: 36px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(thickness)
        .arg(thickness / 2);
}

// A thin bar over the area's content that stands in for its own bar of that orientation
// (kept off): it moves with the content and moves it, and shows while there is anything to
// scroll. Its owner places it, over a margin of the content.
QScrollBar *overlayBar(QAbstractScrollArea *area, Qt::Orientation orientation)
{
    auto *shown = new QScrollBar(orientation, area);
    shown->setStyleSheet(thinScrollBarStyle(scrollerWidth));
    shown->hide();
    QScrollBar *inner = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    QObject::connect(inner, &QScrollBar::rangeChanged, shown, [shown, inner](int minimum, int maximum) {
        shown->setRange(minimum, maximum);
        shown->setPageStep(inner->pageStep());
        shown->setSingleStep(inner->singleStep());
        shown->setVisible(maximum > minimum);
        shown->raise();
    });
    QObject::connect(inner, &QScrollBar::valueChanged, shown, &QScrollBar::setValue);
    QObject::connect(shown, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    return shown;
}

// How far the bars keep from what they lie beside.
constexpr int scrollerGap = 4;
constexpr int bodyScrollerInset = 2;

} // namespace

CardColumn::CardColumn(int cardWidth, const QMargins &margins, int spacing, QWidget *parent)
    : QScrollArea(parent), margins_(margins), cardWidth_(cardWidth)
{
    setFrameShape(QFrame::NoFrame);
    // The column is no stop of its own: the keyboard reaches its cards' controls, which it
    // scrolls into view.
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(margins.left() + cardWidth + margins.right());
    // The cards keep their width: the bar lies over the right margin instead of taking room.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto *surface = new CardSurface;
    // As wide as the column, whatever a card would ask for: a long text is cut, not the card.
    surface->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack_ = new QVBoxLayout(surface);
    stack_->setContentsMargins(margins);
    stack_->setSpacing(spacing);
    setWidget(surface);
    // The window's gradient shows through (setWidget turns filling on).
    surface->setAutoFillBackground(false);

    scroller_ = overlayBar(this, Qt::Vertical);
}

void CardColumn::resizeEvent(QResizeEvent *event)
{
    // The base class goes first: it adapts the surface and the scroll range to the new size.
    QScrollArea::resizeEvent(event);
    placeScroller();
}

void CardColumn::placeScroller()
{
    // Near the cards, leaving the outer part of the margin to the window's own bar.
    const int x = margins_.left() + cardWidth_ + scrollerGap;
    scroller_->setGeometry(x, margins_.top(), scrollerWidth, std::max(0, height() - margins_.top() - margins_.bottom()));
}

// ScrollingBody

ScrollingBody::ScrollingBody(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    // The bars lie over the content's trailing and bottom margins instead of taking room from
    // it: the content never loses width to a bar, nor gains a scroll for it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    down_ = overlayBar(this, Qt::Vertical);
    across_ = overlayBar(this, Qt::Horizontal);
}

void ScrollingBody::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const int inset = bodyScrollerInset;
    down_->setGeometry(width() - inset - scrollerWidth, inset, scrollerWidth, height() - 2 * inset);
    across_->setGeometry(inset, height() - inset - scrollerWidth, width() - 2 * inset - scrollerWidth - inset,
                         scrollerWidth);
}

void revealInScrollAreas(QWidget *widget, int margin)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget, margin, margin);
    }
}

// Divider

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), faded(ConsolePalette::ink, 0.1));
}
