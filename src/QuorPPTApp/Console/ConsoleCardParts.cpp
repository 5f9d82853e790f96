/*
 * Draws the small parts of the console's cards by hand: a push button, a checkbox tied to a stored
 * setting, and display shapes for icons, panels, dots, numbers and QR codes. Their paint methods
 * work from values held in the widget, and the setters store a new value and ask for a repaint.
 * Where a part sizes itself by its text, it measures with the font it paints with. Only the
 * checkbox has state outside itself: a click writes to the settings, and an observer brings writes
 * made elsewhere back to the box.
 */
#include "ConsoleCardParts.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QtMath>

using namespace ConsoleStyle;

QFont ConsoleStyle::monospacedFont(double size, Weight weight)
{
    QFont font = systemFont(size, weight);
    // The family is replaced after systemFont() has set size and weight, so those are kept. The
    // style hint lets Qt choose another monospaced font where this family is not installed.
    font.setFamily(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// SheetButton

SheetButton::SheetButton(const QString &title, Style style, Size size, std::function<void()> action,
                         QWidget *parent)
    : QPushButton(title, parent), style_(style), size_(size), action_(std::move(action))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button takes focus by Tab but not by a click, so clicking it leaves the cursor in the
    // text field being edited.
    setFocusPolicy(Qt::TabFocus);
    // Only the default button takes Return, whichever button has the focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

// Shared by sizeHint() and paintEvent(), so the measured label is the drawn one.
QFont SheetButton::labelFont() const
{
    return systemFont(size_ == Size::large ? 14 : 13);
}

// Computed from the label alone, without the platform style's margins. A large button whose label
// is 40.3 wide gets 41 + 2 * 16 = 73 by 32.
QSize SheetButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const int padding = size_ == Size::large ? 16 : 12;
    const int height = size_ == Size::large ? 32 : 26;
    return {qCeil(metrics.horizontalAdvance(text())) + 2 * padding, height};
}

void SheetButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The opacity stays on the painter for everything drawn after it, so shadow, box and label
    // fade together.
    if (!isEnabled())
        painter.setOpacity(0.45);
    // On whole points, a point above a hairline shadow: the edge falls on one line of pixels.
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);
    const bool prominent = style_ == Style::prominent;
    QColor fill = prominent ? ConsolePalette::blue : QColor(Qt::white);
    // The prominent button darkens its own blue when pressed. The plain one changes from white to
    // a slightly darkened soft fill.
    if (isDown())
        fill = prominent ? fill.darker(115) : ConsolePalette::softFill.darker(104);
    // A hairline shadow under the button, as the platform draws its push buttons.
    paintRoundedBox(painter, box.translated(0, 1), 7, faded(ConsolePalette::ink, 0.06), Qt::transparent);
    // Drawn after the shadow, so it covers all of it but the lowest point. A button 32 high has a
    // box of 31 with the shadow showing in the last row.
    paintRoundedBox(painter, box, 7, fill, prominent ? QColor(Qt::transparent) : ConsolePalette::keyEdge);
    painter.setFont(labelFont());
    painter.setPen(prominent ? QColor(Qt::white) : ConsolePalette::ink);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// SettingsCheckbox

namespace {
// Used by both sizeHint() and paintEvent(), so the label starts 14 + 6 = 20 from the left in each.
constexpr double checkboxSide = 14;
constexpr double checkboxGap = 6;
} // namespace

// The settings are held by reference and must outlive the box.
SettingsCheckbox::SettingsCheckbox(const QString &title, Settings &settings, const QString &key, const QFont &font,
                                   const QColor &color, QWidget *parent)
    : QAbstractButton(parent), settings_(settings), key_(key), font_(font), color_(color)
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    read();
    // Only a click writes: showing what the store holds writes nothing back.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) { settings_.setValue(key_, checked); });
    // A write may come from any thread; the box reads the store again on its own.
    observation_ = settings.observe([key, self = QPointer<SettingsCheckbox>(this)](const QString &written) {
        // The observer may run on another thread or after the box is gone. It therefore works with
        // its own copy of the key and a guarded pointer and does not touch `this`.
        if (written != key)
            return;
        // The read is moved to the application's thread, where widgets have to be used. On that
        // thread it runs directly, before the observer returns; from another it is queued. The
        // pointer is tested inside the inner lambda because the box may be deleted while the call
        // waits.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->read();
            },
            QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
}

// setChecked() does not emit clicked(), so reading cannot trigger a write to the store. A key with
// no stored value shows as unchecked.
void SettingsCheckbox::read()
{
    setChecked(settings_.flag(key_).value_or(false));
}

void SettingsCheckbox::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Reads again each time the box is shown, so it opens with the value stored at that moment.
    read();
}

QSize SettingsCheckbox::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    // A label 50.2 wide gives 14 + 6 + 50.2 = 70.2, rounded up to 71. The height never falls below
    // the box's side, even with a very small font.
    return {qCeil(checkboxSide + checkboxGap + metrics.horizontalAdvance(text())),
            qCeil(std::max(metrics.height(), checkboxSide))};
}

void SettingsCheckbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // On whole points: the box's 1 pt edge falls on one line of pixels.
    const QRectF box(0, std::floor((height() - checkboxSide) / 2), checkboxSide, checkboxSide);
    if (isChecked()) {
        paintRoundedBox(painter, box, 3.5, isDown() ? ConsolePalette::blue.darker(115) : ConsolePalette::blue,
                        Qt::transparent);
        QPainterPath tick;
        // The tick runs from the left edge down to its foot and up to the right. The offsets are
        // tuned to a side of 14, where the three x values are 3.4, 6 and 10.8. Another
        // checkboxSide needs new ones.
        tick.moveTo(box.left() + 3.4, box.center().y() + 0.2);
        tick.lineTo(box.left() + 6, box.bottom() - 3.6);
        tick.lineTo(box.right() - 3.2, box.top() + 3.6);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    } else {
        paintRoundedBox(painter, box, 3.5, isDown() ? ConsolePalette::softFill : QColor(Qt::white),
                        ConsolePalette::keyEdge);
    }
    painter.setFont(font_);
    painter.setPen(color_);
    painter.drawText(QRectF(checkboxSide + checkboxGap, 0, width() - checkboxSide - checkboxGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// IconTile

IconTile::IconTile(int side, double radius, const QString &symbol, double symbolSize, std::optional<QColor> fill,
                   QWidget *parent)
    : QWidget(parent), radius_(radius), symbol_(symbol), symbolSize_(symbolSize), fill_(fill)
{
    setFixedSize(side, side);
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    // A tile without a fill of its own gets a gradient from teal at the top left to blue at the
    // bottom right.
    if (fill_) {
        painter.fillPath(shape, *fill_);
    } else {
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, ConsolePalette::teal);
        gradient.setColorAt(1, ConsolePalette::blue);
        painter.fillPath(shape, gradient);
    }
    // The symbol is centred by splitting the spare room: a side of 20 in a tile of 40 starts at
    // 10.
    const double side = SymbolImage::side(symbolSize_);
    SymbolImage::draw(painter, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::white,
                      Weight::bold);
}

// RoundedPanel

RoundedPanel::RoundedPanel(double radius, const QColor &fill, const QColor &border, QWidget *parent)
    : QWidget(parent), radius_(radius), fill_(fill), border_(border)
{
}

// Paints only the ground and the edge. The contents are child widgets laid out on top, as in the
// rows of the update sheet.
void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), radius_, fill_, border_);
}

// Dot

Dot::Dot(int diameter, const QColor &color, QWidget *parent) : QWidget(parent), color_(color)
{
    setFixedSize(diameter, diameter);
}

void Dot::setColor(const QColor &color)
{
    // Callers may set the colour on every state change, since the same colour causes no repaint.
    if (color == color_)
        return;
    color_ = color;
    update();
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An outline would be centred on the ellipse's edge and lose its outer half outside the
    // widget.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

// NumberBadge

NumberBadge::NumberBadge(const QString &number, int diameter, const QFont &font, QWidget *parent)
    : QWidget(parent), number_(number), font_(font)
{
    setFixedSize(diameter, diameter);
    // The number is painted and not held by a label, so a screen reader gets it from here.
    setAccessibleName(number);
}

void NumberBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ConsolePalette::teal);
    painter.drawEllipse(QRectF(rect()));
    painter.setFont(font_);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, number_);
}

// QrSquare

QrSquare::QrSquare(int side, int codeSide, double radius, QWidget *parent)
    : QWidget(parent), codeSide_(codeSide), radius_(radius)
{
    setFixedSize(side, side);
}

// A null image is allowed and takes the code away, leaving the empty white square.
void QrSquare::setImage(const QImage &image)
{
    image_ = image;
    update();
}

void QrSquare::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), radius_, Qt::white, Qt::transparent);
    if (!image_.isNull()) {
        // Nearest-neighbour scaling: every module stays a sharp square.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The image is scaled to codeSide_ whatever its own size, and centred: a code of 130 in a
        // square of 150 starts at 10. Modules come out equally wide when codeSide_ is a multiple
        // of the image's width, as with 29 modules drawn at 116, 4 points each.
        const QRect code((width() - codeSide_) / 2, (height() - codeSide_) / 2, codeSide_, codeSide_);
        painter.drawImage(code, image_);
    }
    // The edge is painted last and without a fill, so it lies over the code and does not hide it.
    paintRoundedBox(painter, QRectF(rect()), radius_, Qt::transparent, ConsolePalette::lineColor);
}
