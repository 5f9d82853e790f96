#include "ConsoleBuildingBlocks.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTextLayout>
#include <cmath>

using namespace ConsoleStyle;

namespace {

constexpr char hostProperty[] = "quorShadowHost";

// One visual line per line break (CR LF counts once), as the text layout expects them.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

QString onOneLine(QString text)
{
    text = withLineSeparators(std::move(text));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    return text;
}

QWidget *hostOf(QWidget *caster)
{
    for (QWidget *parent = caster->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent->property(hostProperty).toBool())
            return parent;
    }
    return nullptr;
}

void drawCentredText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                     const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, onOneLine(text));
}

} // namespace

// ConsoleText

struct ConsoleText::Lines
{
    int width = -1;
    QFont font;
    QStringList texts;
    int height = 0;
};

ConsoleText::ConsoleText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), text_(text), font_(font), color_(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

ConsoleText::~ConsoleText() = default;

void ConsoleText::changed()
{
    lines_.reset();
    updateGeometry();
    update();
}

void ConsoleText::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    changed();
}

void ConsoleText::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ConsoleText::setTextFont(const QFont &font)
{
    font_ = font;
    changed();
}

void ConsoleText::setMaxLines(int lines)
{
    maxLines_ = qMax(0, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maxLines_ != 1);
    policy.setVerticalPolicy(maxLines_ != 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    changed();
}

void ConsoleText::setElide(Qt::TextElideMode mode)
{
    elide_ = mode;
    changed();
}

void ConsoleText::setMinimumScale(double scale)
{
    minimumScale_ = std::clamp(scale, 0.1, 1.0);
    changed();
}

void ConsoleText::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void ConsoleText::setLetterSpacing(double spacing)
{
    font_.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    changed();
}

QFont ConsoleText::drawnFont(int width) const
{
    if (maxLines_ != 1 || minimumScale_ >= 1)
        return font_;
    const double natural = QFontMetricsF(font_).horizontalAdvance(onOneLine(text_));
    if (natural <= width || natural <= 0)
        return font_;
    const double scale = std::max(minimumScale_, width / natural);
    QFont smaller = font_;
    smaller.setPixelSize(qMax(1, int(std::floor(font_.pixelSize() * scale))));
    return smaller;
}

const ConsoleText::Lines &ConsoleText::linesFor(int width) const
{
    if (lines_ && lines_->width == width)
        return *lines_;
    auto lines = std::make_unique<Lines>();
    lines->width = width;
    lines->font = drawnFont(width);
    const QFontMetricsF metrics(lines->font);
    if (maxLines_ == 1) {
        lines->texts = {metrics.elidedText(onOneLine(text_), elide_, width)};
    } else {
        const QString laidOut = withLineSeparators(text_);
        QTextLayout layout(laidOut, lines->font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (maxLines_ > 0 && lines->texts.size() == maxLines_ - 1) {
                // The last line allowed takes the rest, cut at its end.
                const QString rest = onOneLine(laidOut.mid(line.textStart()));
                lines->texts.append(metrics.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            QString piece = laidOut.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace()))
                piece.chop(1);
            lines->texts.append(piece);
        }
        layout.endLayout();
        if (lines->texts.isEmpty())
            lines->texts.append(QString());
    }
    lines->height = qCeil(metrics.lineSpacing() * (lines->texts.size() - 1) + metrics.height());
    lines_ = std::move(lines);
    return *lines_;
}

QString ConsoleText::shownText() const
{
    return linesFor(width()).texts.join(QLatin1Char('\n'));
}

QSize ConsoleText::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    const int natural = qCeil(metrics.horizontalAdvance(onOneLine(text_)));
    if (maxLines_ == 1)
        return {natural, qCeil(metrics.height())};
    const int width = qMin(natural, 480);
    return {width, heightForWidth(qMax(width, 1))};
}

QSize ConsoleText::minimumSizeHint() const
{
    const QFontMetricsF metrics(font_);
    const int height = qCeil(metrics.height());
    if (maxLines_ != 1)
        return {qCeil(metrics.averageCharWidth() * 4), height};
    const int natural = qCeil(metrics.horizontalAdvance(onOneLine(text_)));
    if (minimumScale_ < 1)
        return {qCeil(natural * minimumScale_), height};
    if (elide_ != Qt::ElideNone)
        return {qMin(natural, qCeil(metrics.horizontalAdvance(QStringLiteral("…")) * 3)), height};
    return {natural, height};
}

bool ConsoleText::hasHeightForWidth() const
{
    return maxLines_ != 1;
}

int ConsoleText::heightForWidth(int width) const
{
    if (maxLines_ == 1)
        return sizeHint().height();
    return linesFor(qMax(1, width)).height;
}

void ConsoleText::resizeEvent(QResizeEvent *)
{
    lines_.reset();
}

void ConsoleText::paintEvent(QPaintEvent *)
{
    const Lines &lines = linesFor(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(lines.font);
    painter.setPen(color_);
    const QFontMetricsF metrics(lines.font);
    double top = 0;
    if (maxLines_ == 1 && (alignment_ & Qt::AlignVCenter))
        top = (height() - metrics.height()) / 2;
    for (const QString &line : lines.texts) {
        const double advance = metrics.horizontalAdvance(line);
        double x = 0;
        if (alignment_ & Qt::AlignHCenter)
            x = (width() - advance) / 2;
        else if (alignment_ & Qt::AlignRight)
            x = width() - advance;
        painter.drawText(QPointF(x, top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
}

// SymbolView

SymbolView::SymbolView(const QString &name, double pointSize, Weight weight, const QColor &color, QWidget *parent)
    : QWidget(parent), name_(name), pointSize_(pointSize), weight_(weight), color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString &name)
{
    if (name == name_)
        return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = qCeil(SymbolImage::side(pointSize_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double side = SymbolImage::side(pointSize_);
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    SymbolImage::draw(painter, name_, box, color_, weight_);
}

// Shadows

void ShadowCaster::markAsHost(QWidget *host)
{
    host->setProperty(hostProperty, true);
}

void ShadowCaster::paintShadowsOf(QWidget *host, QPainter &painter)
{
    const auto children = host->findChildren<QWidget *>();
    for (QWidget *child : children) {
        const auto *caster = dynamic_cast<const ShadowCaster *>(child);
        if (!caster || !child->isVisibleTo(host) || hostOf(child) != host)
            continue;
        const QRectF shape(QPointF(child->mapTo(host, QPoint(0, 0))), QSizeF(child->size()));
        paintDropShadow(painter, shape, caster->dropShadow());
    }
}

void ShadowCaster::invalidate(QWidget *caster)
{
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
    invalidate(this);
}

// ConsoleButton

ConsoleButton::ConsoleButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

void ConsoleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (isDown())
        painter.setOpacity(0.65);
    paintButton(painter);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setOpacity(1);
        paintRoundedBox(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 10, Qt::transparent,
                        faded(ConsolePalette::blue, 0.6));
    }
}

// TextKey

namespace {

QSize lookSize(const QString &text, const KeyLook &look)
{
    if (look.fixedSize.isValid())
        return look.fixedSize;
    const QFontMetricsF metrics(look.font);
    return {qCeil(metrics.horizontalAdvance(onOneLine(text))) + look.padding.left() + look.padding.right(),
            qCeil(metrics.height()) + look.padding.top() + look.padding.bottom()};
}

void paintLook(QPainter &painter, const QRectF &rect, const QString &text, const KeyLook &look)
{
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

void TextKey::paintButton(QPainter &painter)
{
    paintLook(painter, QRectF(rect()), text(), look_);
}

// BigKey

namespace {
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

QSize BigKey::sizeHint() const
{
    const QFontMetricsF metrics(bigKeyTitleFont());
    const double iconSide = SymbolImage::side(bigKeyIcon);
    const double content = std::max(iconSide, metrics.height());
    return {qCeil(iconSide + 8 + metrics.horizontalAdvance(text())) + 32, qCeil(content) + 52};
}

QSize BigKey::minimumSizeHint() const
{
    return sizeHint();
}

void BigKey::paintButton(QPainter &painter)
{
    paintRoundedBox(painter, QRectF(rect()), 16, primary_ ? ConsolePalette::teal : ConsolePalette::softFill,
                    primary_ ? QColor(Qt::transparent) : ConsolePalette::lineColor);
    const QFontMetricsF metrics(bigKeyTitleFont());
    const double iconSide = SymbolImage::side(bigKeyIcon);
    const double textWidth = metrics.horizontalAdvance(text());
    const double left = (width() - (iconSide + 8 + textWidth)) / 2;
    const double middle = height() / 2.0;
    SymbolImage::draw(painter, icon_, QRectF(left, middle - iconSide / 2, iconSide, iconSide), foreground(),
                      Weight::bold);
    painter.setFont(bigKeyTitleFont());
    painter.setPen(foreground());
    painter.drawText(QPointF(left + iconSide + 8, middle - metrics.height() / 2 + metrics.ascent()), text());
}

// SmallKey

SmallKey::SmallKey(const QString &icon, const QString &title, bool active, QWidget *parent)
    : ConsoleButton(title, parent), icon_(icon), active_(active)
{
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
                    active_ ? faded(purple, 0.35) : ConsolePalette::lineColor);
    static const QFont titleFont = systemFont(15, Weight::semibold);
    const QFontMetricsF metrics(titleFont);
    const double iconSide = SymbolImage::side(19);
    const double top = (height() - (iconSide + 8 + metrics.height())) / 2;
    SymbolImage::draw(painter, icon_, QRectF((width() - iconSide) / 2, top, iconSide, iconSide), foreground(),
                      Weight::semibold);
    drawCentredText(painter, QRectF(0, top + iconSide + 8, width(), metrics.height()), text(), titleFont,
                    foreground());
}

// SquareKey

SquareKey::SquareKey(const QString &icon, const QColor &color, QWidget *parent)
    : ConsoleButton(QString(), parent), icon_(icon), color_(color)
{
    setFixedSize(44, 44);
    setAccessibleName(icon);
}

void SquareKey::setIcon(const QString &icon)
{
    if (icon == icon_)
        return;
    icon_ = icon;
    setAccessibleName(icon);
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
    paintRoundedBox(painter, QRectF(rect()), 11, ConsolePalette::softFill, Qt::transparent);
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

// NumberedRow

namespace {
class NumberCircle final : public QWidget
{
public:
    NumberCircle(const QString &number, int diameter, const QFont &font, QWidget *parent)
        : QWidget(parent), number_(number), font_(font)
    {
        setFixedSize(diameter, diameter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ConsolePalette::teal);
        painter.drawEllipse(QRectF(rect()));
        drawCentredText(painter, QRectF(rect()), number_, font_, Qt::white);
    }

private:
    QString number_;
    QFont font_;
};
} // namespace

NumberedRow::NumberedRow(const QString &number, const QString &text, const NumberedRowLook &look, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(look.spacing);
    row->addWidget(new NumberCircle(number, look.diameter, look.numberFont, this), 0, Qt::AlignTop);
    text_ = new ConsoleText(text, look.textFont, look.textColor, this);
    text_->setMaxLines(0);
    row->addWidget(text_, 1, Qt::AlignTop);
}

// SectionTitle

SectionTitle::SectionTitle(const QString &title, const QString &icon, const std::optional<QString> &trailing,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView(icon, 15, Weight::semibold, ConsolePalette::teal, this));
    row->addWidget(new ConsoleText(title, systemFont(16, Weight::semibold), ConsolePalette::ink, this));
    row->addItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    trailing_ = new ConsoleText(QString(), systemFont(14), ConsolePalette::inkSoft, this);
    trailing_->setElide(Qt::ElideMiddle);
    trailing_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(trailing_);
    setTrailing(trailing);
}

void SectionTitle::setTrailing(const std::optional<QString> &trailing)
{
    const bool shown = trailing && !trailing->isEmpty();
    trailing_->setText(shown ? *trailing : QString());
    trailing_->setVisible(shown);
}

// SliderRow

namespace {
constexpr int sliderSteps = 10000;
}

SliderRow::SliderRow(const QString &label, std::function<double()> get, std::function<void(double)> set,
                     double minimum, double maximum, QWidget *parent)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set)), minimum_(minimum), maximum_(maximum)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *name = new ConsoleText(label, systemFont(15), ConsolePalette::inkSoft, this);
    name->setFixedWidth(40);
    row->addWidget(name);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, sliderSteps);
    slider_->setFocusPolicy(Qt::TabFocus);
    slider_->setStyleSheet(QStringLiteral(
        "QSlider { min-height: 24px; }"
        "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(17, 23, 31, 28); }"
        "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %1; }"
        "QSlider::handle:horizontal { width: 20px; height: 20px; margin: -8px 0; border-radius: 10px;"
        " background: white; border: 1px solid rgba(17, 23, 31, 40); }")
                               .arg(ConsolePalette::blue.name()));
    row->addWidget(slider_, 1);
    readout_ = new ConsoleText(QString(), systemFont(14), ConsolePalette::inkSoft, this);
    readout_->setFixedWidth(48);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(readout_);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        const double value = valueAt(position);
        readout_->setText(readoutText(value));
        if (set_)
            set_(value);
    });
    refresh();
}

QString SliderRow::readoutText(double value)
{
    return QString::number(qint64(std::trunc(value))) + QLatin1Char('%');
}

double SliderRow::valueAt(int position) const
{
    return minimum_ + (maximum_ - minimum_) * position / sliderSteps;
}

int SliderRow::positionOf(double value) const
{
    if (maximum_ <= minimum_)
        return 0;
    return qRound(std::clamp((value - minimum_) / (maximum_ - minimum_), 0.0, 1.0) * sliderSteps);
}

void SliderRow::refresh()
{
    const double value = get_ ? get_() : minimum_;
    const QSignalBlocker blocker(slider_);
    slider_->setValue(positionOf(value));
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
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ConsolePalette::ink);
    palette.setColor(QPalette::PlaceholderText, faded(ConsolePalette::inkSoft, 0.7));
    field_->setPalette(palette);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout->addWidget(field_);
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
    paintRoundedBox(painter, QRectF(rect()), radius_, ConsolePalette::softFill, ConsolePalette::lineColor);
    if (!overlay_.isEmpty() && field_->text().isEmpty())
        drawCentredText(painter, QRectF(rect()), overlay_, overlayFont_, overlayColor_);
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
    double x = look_.padding.left();
    if (!look_.leadingSymbol.isEmpty()) {
        const double side = SymbolImage::side(look_.leadingSize);
        SymbolImage::draw(painter, look_.leadingSymbol, QRectF(x, middle - side / 2, side, side), look_.color,
                          Weight::bold);
        x += side + look_.spacing;
    }
    painter.setFont(look_.font);
    painter.setPen(look_.color);
    const QString label = onOneLine(text());
    painter.drawText(QPointF(x, middle - metrics.height() / 2 + metrics.ascent()), label);
    x += metrics.horizontalAdvance(label) + look_.spacing;
    const double chevron = SymbolImage::side(10);
    SymbolImage::draw(painter, QStringLiteral("chevron.down"), QRectF(x, middle - chevron / 2, chevron, chevron),
                      faded(look_.color, look_.chevronOpacity), Weight::bold);
}
