/*
 * Builds the slider row and the boxed text field from Qt's QSlider and QLineEdit. A move by the
 * user goes through valueChanged to the readout and then to the setter; an outside change comes in
 * through refresh(), which sets handle and readout without calling the setter. The field box
 * paints the background and the placeholder itself and leaves the editing to its child field.
 */
#include "ConsoleInputs.h"

#include "ConsoleText.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QSlider>
#include <QStyleOptionSlider>

using namespace ConsoleStyle;

// ConsoleSlider

ConsoleSlider::ConsoleSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

FocusOutline ConsoleSlider::focusOutline()
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF handle(style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this));
    // The handle is drawn round, as tall as it is wide, in the middle of what the style gives it.
    const double side = std::min(handle.width(), handle.height());
    // A handle area of 20 by 24 gives a side of 20, so the ring's shape is a circle of radius 10
    // on the area's centre.
    QRectF round(QPointF(), QSizeF(side, side));
    round.moveCenter(handle.center());
    return {this, round, side / 2};
}

// SliderRow

SliderRow::SliderRow(const QString &label, std::function<double()> get, std::function<void(double)> set,
                     int minimum, int maximum, int step, QWidget *parent)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *name = new ConsoleText(label, systemFont(15), ConsolePalette::inkSoft, this);
    name->setFixedWidth(40);
    row->addWidget(name);
    slider_ = new ConsoleSlider(this);
    // Named by its label, as the label beside a field names it; its value speaks for itself.
    slider_->setAccessibleName(label);
    slider_->setRange(minimum, maximum);
    slider_->setSingleStep(step);
    slider_->setPageStep(10 * step);
    slider_->setFocusPolicy(Qt::TabFocus);
    // The handle's margin of -8px lets it stand out above and below the 4px groove: 8 + 4 + 8 =
    // 20, its height. HexArgb keeps the edge colour's alpha, which name() alone drops.
    slider_->setStyleSheet(QStringLiteral(
        "QSlider { min-height: 24px; }"
        "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(17, 23, 31, 28); }"
        "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %1; }"
        "QSlider::handle:horizontal { width: 20px; height: 20px; margin: -8px 0; border-radius: 10px;"
        " background: white; border: 1px solid %2; }")
                               .arg(ConsolePalette::blue.name(), ConsolePalette::keyEdge.name(QColor::HexArgb)));
    row->addWidget(slider_, 1);
    readout_ = new ConsoleText(QString(), systemFont(14), ConsolePalette::inkSoft, this);
    readout_->setFixedWidth(48);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(readout_);
    // QSlider reports a position only when it changes: one write per new whole number.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        readout_->setText(readoutText(value));
        if (set_)
            set_(value);
    });
    // Comes after setRange, whose limits it clamps to, and fills the still empty readout.
    refresh();
}

// Cuts toward zero instead of rounding, so 99.9 reads "99%".
QString SliderRow::readoutText(double value)
{
    return QString::number(qint64(std::trunc(value))) + QLatin1Char('%');
}

// Without a getter the row shows the slider's minimum. The blocker holds until the method returns,
// so setValue does not reach the lambda that writes through the setter.
void SliderRow::refresh()
{
    const double value = get_ ? get_() : slider_->minimum();
    const QSignalBlocker blocker(slider_);
    // The handle stands on the whole number the readout shows.
    slider_->setValue(int(std::clamp<double>(std::trunc(value), slider_->minimum(), slider_->maximum())));
    // Set here because the blocked signal cannot do it. The value is the unclamped one: with a
    // range of 0 to 100, a value of 130 puts the handle at 100 and reads "130%".
    readout_->setText(readoutText(value));
}

// FieldBox

FieldBox::FieldBox(const QFont &font, double radius, const QMargins &padding, QWidget *parent)
    : QWidget(parent), radius_(radius)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(font);
    QPalette palette = field_->palette();
    // The field must stay see-through: the box and its placeholder are painted beneath it.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ConsolePalette::ink);
    palette.setColor(QPalette::PlaceholderText, ConsolePalette::inkSoft);
    field_->setPalette(palette);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout->addWidget(field_);
    // The placeholder belongs to the box, which would not repaint by itself when the field becomes
    // empty or gets its first character.
    connect(field_, &QLineEdit::textChanged, this, [this] { update(); });
}

void FieldBox::setOverlayPlaceholder(const QString &text, const QFont &font, const QColor &color)
{
    overlay_ = text;
    overlayFont_ = font;
    overlayColor_ = color;
    update();
}

void FieldBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), radius_, ConsolePalette::softFill, ConsolePalette::keyEdge);
    if (!overlay_.isEmpty() && field_->text().isEmpty())
        drawCentredText(painter, QRectF(rect()), overlay_, overlayFont_, overlayColor_);
}
