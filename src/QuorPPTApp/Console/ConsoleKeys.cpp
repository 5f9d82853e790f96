/*
 * Draws the console's keys, tags and pull-down button and turns clicks into actions. ConsoleButton
 * runs the stored action and prepares the painter, then leaves the drawing to each key's
 * paintButton(). Keys sized by their text measure it in sizeHint() with the same fonts, gaps and
 * paddings that their painting uses, so the two have to change together. TextKey and the passive
 * TextTag share one pair of helpers for this, and PullDownButton opens its menu through the
 * ordinary click action.
 */
#include "ConsoleKeys.h"

#include "ConsoleText.h"

#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

using namespace ConsoleStyle;

// ConsoleButton

ConsoleButton::ConsoleButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    // The action is looked up at the time of the click, so it may be set after construction; with
    // none set, a click does nothing here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

// The button must be checkable first, since Qt ignores setChecked on one that is not. Setting the
// state this way emits no clicked signal, so the action does not run.
void ConsoleButton::setChosen(bool chosen)
{
    setCheckable(true);
    setChecked(chosen);
}

void ConsoleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Set before paintButton(), so the fade of a pressed key covers its box, icon and text alike.
    if (isDown())
        painter.setOpacity(0.65);
    paintButton(painter);
}

// TextKey

namespace {

// A valid fixed size wins over text and padding. Otherwise the text is rounded up to whole points
// before the padding is added: an advance of 50.2 with 12 on either side gives 51 + 24 = 75.
QSize lookSize(const QString &text, const KeyLook &look)
{
    if (look.fixedSize.isValid())
        return look.fixedSize;
    const ExactFontMetrics metrics(look.font);
    return {qCeil(metrics.horizontalAdvance(onOneLine(text))) + look.padding.left() + look.padding.right(),
            qCeil(metrics.height()) + look.padding.top() + look.padding.bottom()};
}

// Only the left and right padding narrow the text's area. The top and bottom padding count in
// lookSize() alone, as the text is centred over the full height.
void paintLook(QPainter &painter, const QRectF &rect, const QString &text, const KeyLook &look)
{
    // A capsule ignores the look's own radius: a height of 30 gives 15.
    const double radius = look.capsule ? rect.height() / 2 : look.radius;
    paintRoundedBox(painter, rect, radius, look.fill, look.border);
    drawCentredText(painter, rect.marginsRemoved(QMarginsF(look.padding.left(), 0, look.padding.right(), 0)), text,
                    look.font, look.text);
}

} // namespace

TextKey::TextKey(const QString &title, const KeyLook &look, QWidget *parent) : ConsoleButton(title, parent), look_(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A new look can change font, padding or fixed size, so the layout has to ask for the size again
// as well as repaint.
void TextKey::setLook(const KeyLook &look)
{
    look_ = look;
    updateGeometry();
    update();
}

QSize TextKey::sizeHint() const
{
    return lookSize(text(), look_);
}

// Follows the same capsule rule as paintLook(), at the key's present height. A radius of 0 falls
// back to the base class's value.
double TextKey::cornerRadius() const
{
    if (look_.capsule)
        return height() / 2.0;
    return look_.radius > 0 ? look_.radius : ConsoleButton::cornerRadius();
}

void TextKey::paintButton(QPainter &painter)
{
    paintLook(painter, QRectF(rect()), text(), look_);
}

// BigKey

namespace {
// Shared by sizeHint() and paintButton(), so the title is drawn in the font it was measured in. It
// is built on first use because fonts need the application object to exist.
const QFont &bigKeyTitleFont()
{
    static const QFont font = ConsoleStyle::systemFont(19, Weight::bold);
    return font;
}
constexpr double bigKeyIcon = 18;
} // namespace

BigKey::BigKey(const QString &icon, const QString &title, bool primary, QWidget *parent)
    : ConsoleButton(title, parent), icon_(icon), primary_(primary)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor BigKey::foreground() const
{
    return primary_ ? QColor(Qt::white) : ConsolePalette::ink;
}

// Icon, a gap of 8 and title in one row, with 16 left over on each side and 26 above and below. An
// icon side of 22 and a title of 100.4 make 130.4, rounded up to 131, plus 32 = 163 wide.
QSize BigKey::sizeHint() const
{
    const QFontMetricsF metrics(bigKeyTitleFont());
    const double iconSide = SymbolImage::side(bigKeyIcon);
    const double content = std::max(iconSide, metrics.height());
    return {qCeil(iconSide + 8 + metrics.horizontalAdvance(text())) + 32, qCeil(content) + 52};
}

// Keeps a layout from squeezing the key until its title is cut off.
QSize BigKey::minimumSizeHint() const
{
    return sizeHint();
}

void BigKey::paintButton(QPainter &painter)
{
    paintRoundedBox(painter, QRectF(rect()), 16, primary_ ? ConsolePalette::teal : ConsolePalette::softFill,
                    primary_ ? QColor(Qt::transparent) : ConsolePalette::keyEdge);
    const QFontMetricsF metrics(bigKeyTitleFont());
    const double iconSide = SymbolImage::side(bigKeyIcon);
    const double textWidth = metrics.horizontalAdvance(text());
    // The key may be wider than its hint, so icon and title are centred as one group. At a width
    // of 200, with an icon of 22 and a title of 100, the icon starts at 35 and the title at 65.
    const double left = (width() - (iconSide + 8 + textWidth)) / 2;
    const double middle = height() / 2.0;
    SymbolImage::draw(painter, icon_, QRectF(left, middle - iconSide / 2, iconSide, iconSide), foreground(),
                      Weight::bold);
    painter.setFont(bigKeyTitleFont());
    painter.setPen(foreground());
    // drawText takes the baseline: half the line height above the middle is the line's top, and
    // the ascent leads down from there. With a middle of 40, a height of 24 and an ascent of 18 it
    // lies at 46.
    painter.drawText(QPointF(left + iconSide + 8, middle - metrics.height() / 2 + metrics.ascent()), text());
}

// SmallKey

SmallKey::SmallKey(const QString &icon, const QString &title, bool active, QWidget *parent)
    : ConsoleButton(title, parent), icon_(icon), active_(active)
{
    // The size does not depend on the title, so a long one gets no more room.
    setFixedSize(108, 72);
}

void SmallKey::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

QColor SmallKey::foreground() const
{
    return active_ ? ConsolePalette::purple : ConsolePalette::ink;
}

void SmallKey::paintButton(QPainter &painter)
{
    const QColor purple = ConsolePalette::purple;
    paintRoundedBox(painter, QRectF(rect()), 16, active_ ? faded(purple, 0.12) : ConsolePalette::softFill,
                    active_ ? purple : ConsolePalette::keyEdge);
    static const QFont titleFont = systemFont(15, Weight::semibold);
    const QFontMetricsF metrics(titleFont);
    const double iconSide = SymbolImage::side(19);
    // Centres icon, gap and title as one column. An icon of 24 and a line of 18 make 50 with the
    // gap, so in 72 the icon starts at 11 and the title at 43.
    const double top = (height() - (iconSide + 8 + metrics.height())) / 2;
    SymbolImage::draw(painter, icon_, QRectF((width() - iconSide) / 2, top, iconSide, iconSide), foreground(),
                      Weight::semibold);
    drawCentredText(painter, QRectF(0, top + iconSide + 8, width(), metrics.height()), text(), titleFont,
                    foreground());
}

// SquareKey

SquareKey::SquareKey(const QString &icon, const QString &name, const QColor &color, QWidget *parent)
    : ConsoleButton(QString(), parent), icon_(icon), color_(color)
{
    setFixedSize(44, 44);
    // Replaces the empty name that the base constructor took from the empty title; the key shows
    // only an icon, so this is how assistive tools can name it.
    setAccessibleName(name);
}

void SquareKey::setIcon(const QString &icon)
{
    if (icon == icon_)
        return;
    icon_ = icon;
    update();
}

void SquareKey::setBadge(bool badge)
{
    if (badge == badge_)
        return;
    badge_ = badge;
    update();
}

void SquareKey::paintButton(QPainter &painter)
{
    paintRoundedBox(painter, QRectF(rect()), 11, ConsolePalette::softFill, ConsolePalette::keyEdge);
    const double side = SymbolImage::side(15);
    SymbolImage::draw(painter, icon_, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color_,
                      Weight::semibold);
    if (badge_) {
        // Top-trailing corner on the key's, then 7 pt in from each edge.
        const QRectF dot(width() - 7 - 10, 7, 10, 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ConsolePalette::red);
        painter.drawEllipse(dot);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so moving the path in by half of 1.5 keeps the white
        // ring's outer edge on the dot's own.
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

// TextTag

TextTag::TextTag(const QString &text, const KeyLook &look, QWidget *parent) : QWidget(parent), text_(text), look_(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// The tag is sized by its text, so a change needs a new layout pass as well as a repaint; an equal
// text costs neither.
void TextTag::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextTag::setLook(const KeyLook &look)
{
    look_ = look;
    updateGeometry();
    update();
}

QSize TextTag::sizeHint() const
{
    return lookSize(text_, look_);
}

void TextTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLook(painter, QRectF(rect()), text_, look_);
}

// PullDownButton

PullDownButton::PullDownButton(const PullDownLook &look, QWidget *parent) : ConsoleButton(QString(), parent), look_(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new QMenu(this);
    menu_->setFont(systemFont(14));
    menu_->setPalette(lightPalette());
    menu_->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid rgba(17, 23, 31, 36); padding: 6px; }"
                                        "QMenu::item { color: %1; padding: 6px 22px 6px 14px; border-radius: 6px; }"
                                        "QMenu::item:selected { background: %2; color: white; }"
                                        "QMenu::item:disabled { color: %3; }"
                                        "QMenu::separator { height: 1px; background: rgba(17, 23, 31, 24);"
                                        " margin: 5px 8px; }")
                             .arg(ConsolePalette::ink.name(), ConsolePalette::blue.name(), ConsolePalette::inkSoft.name()));
    // popup() returns at once instead of waiting for a choice. The menu's top left corner goes 4
    // points below the button's bottom left one.
    setAction([this] { menu_->popup(mapToGlobal(QPoint(0, height() + 4))); });
}

void PullDownButton::setLabel(const QString &label)
{
    if (label == text())
        return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

// Adds up the same pieces that paintButton() steps through. With paddings of 12, a label of 60, a
// spacing of 6 and a chevron of 12 the width is 102; a leading symbol of 14 adds itself and one
// more spacing, making 122. The height is that of the tallest piece plus padding.
QSize PullDownButton::sizeHint() const
{
    const QFontMetricsF metrics(look_.font);
    double width = look_.padding.left() + metrics.horizontalAdvance(onOneLine(text())) + look_.spacing + SymbolImage::side(10) +
                   look_.padding.right();
    double height = std::max(metrics.height(), SymbolImage::side(10));
    if (!look_.leadingSymbol.isEmpty()) {
        width += SymbolImage::side(look_.leadingSize) + look_.spacing;
        height = std::max(height, SymbolImage::side(look_.leadingSize));
    }
    return {qCeil(width), qCeil(height + look_.padding.top() + look_.padding.bottom())};
}

void PullDownButton::paintButton(QPainter &painter)
{
    paintRoundedBox(painter, QRectF(rect()), look_.radius, look_.fill, look_.border);
    const QFontMetricsF metrics(look_.font);
    const double middle = height() / 2.0;
    // x is the left edge of the next piece and moves on by each piece's width and one spacing, so
    // without a leading symbol the label starts right at the padding.
    double x = look_.padding.left();
    if (!look_.leadingSymbol.isEmpty()) {
        const double side = SymbolImage::side(look_.leadingSize);
        SymbolImage::draw(painter, look_.leadingSymbol, QRectF(x, middle - side / 2, side, side), look_.color,
                          Weight::bold);
        x += side + look_.spacing;
    }
    painter.setFont(look_.font);
    painter.setPen(look_.color);
    // The label is drawn in the one-line form that sizeHint() measured; otherwise the chevron
    // placed after it would not fit the width asked for.
    const QString label = onOneLine(text());
    painter.drawText(QPointF(x, middle - metrics.height() / 2 + metrics.ascent()), label);
    x += metrics.horizontalAdvance(label) + look_.spacing;
    const double chevron = SymbolImage::side(10);
    SymbolImage::draw(painter, QStringLiteral("chevron.down"), QRectF(x, middle - chevron / 2, chevron, chevron),
                      faded(look_.color, look_.chevronOpacity), Weight::bold);
}
