#include "ConsoleText.h"

#include <QBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

using namespace ConsoleStyle;

namespace {

// One visual line per line break (CR LF counts once), as the text layout expects them.
QString withLineSeparators(QString text)
{
    // CR LF must go first; if the lone CR were replaced before it, one break would become two
    // lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

QString onOneLine(QString text)
{
    // Each break becomes one space: "a", CR LF, "b" gives "a b".
    text = withLineSeparators(std::move(text));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    return text;
}

void drawCentredText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                     const QColor &color)
{
    // The pen stays set on the painter afterwards.
    painter.setPen(color);
    drawExactCentredLine(painter, rect, onOneLine(text), font);
}

// ConsoleText

struct ConsoleText::Lines
{
    int width = -1;
    QFont font;
    QStringList texts;
    int height = 0;
    // Some of the text did not fit and ends in "…".
    bool cut = false;
};

ConsoleText::ConsoleText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), text_(text), font_(font), color_(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// Defined here because destroying lines_ needs the complete Lines type, which this file alone
// defines.
ConsoleText::~ConsoleText() = default;

void ConsoleText::changed()
{
    lines_.reset();
    updateGeometry();
    update();
    showWholeTextWhenCut();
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
    // The colour plays no part in the line breaks, so the kept lines stay valid.
    update();
}

void ConsoleText::setTextFont(const QFont &font)
{
    font_ = font;
    changed();
}

void ConsoleText::setMaxLines(int lines)
{
    // Zero, which negative values become too, means no limit on the lines.
    maxLines_ = qMax(0, lines);
    QSizePolicy policy = sizePolicy();
    // A single line has a fixed height; with any other setting the height follows the width, and
    // the parent layout has to know it.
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
    // 1 turns shrinking off; the lower bound keeps the text from vanishing.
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
    // Shrinking applies to single-line text only; wrapped text takes more lines instead.
    if (maxLines_ != 1 || minimumScale_ >= 1)
        return font_;
    const double natural = QFontMetricsF(font_).horizontalAdvance(onOneLine(text_));
    if (natural <= width || natural <= 0)
        return font_;
    // Text 200 wide in a width of 150 would need 0.75; with a minimum scale of 0.8 a 20 pixel font
    // becomes 16. The text is then still about 160 wide, and linesFor shortens the rest.
    const double scale = std::max(minimumScale_, width / natural);
    QFont smaller = font_;
    // Rounded down, since rounding up could make the text wider than the space it was scaled for.
    smaller.setPixelSize(qMax(1, int(std::floor(pixelSize(font_) * scale))));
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
        const QString line = onOneLine(text_);
        lines->texts = {metrics.elidedText(line, elide_, width)};
        lines->cut = lines->texts.front() != line;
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
                lines->cut = lines->texts.back() != rest;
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
    // Measured at the full font size, so the layout is asked for the room in which nothing has to
    // shrink.
    const int natural = qCeil(metrics.horizontalAdvance(onOneLine(text_)));
    if (maxLines_ == 1)
        return {natural, qCeil(metrics.height())};
    // Text that may wrap asks for 480 at most: a natural width of 1000 gives 480 and the height
    // its lines need there. An empty text has width 0, which is raised to 1 for the height.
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
    // A line that is cut when space is short asks for no more than a few characters: its
    // column decides its width, never the text. One that shrinks does so first.
    if (elide_ != Qt::ElideNone)
        return {qMin(natural, qCeil(metrics.horizontalAdvance(QStringLiteral("…")) * 3)), height};
    if (minimumScale_ < 1)
        return {qCeil(natural * minimumScale_), height};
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
    showWholeTextWhenCut();
}

void ConsoleText::showWholeTextWhenCut()
{
    const bool cut = width() > 0 && linesFor(width()).cut;
    setToolTip(cut ? text_ : QString());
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
    // Only a single line is centred vertically; several lines start at the top.
    if (maxLines_ == 1 && (alignment_ & Qt::AlignVCenter))
        top = (height() - metrics.height()) / 2;
    for (const QString &line : lines.texts) {
        // Each line is measured by itself, so centring and right alignment work line by line. Left
        // is what remains when neither flag is set.
        const double advance = metrics.horizontalAdvance(line);
        double x = 0;
        if (alignment_ & Qt::AlignHCenter)
            x = (width() - advance) / 2;
        else if (alignment_ & Qt::AlignRight)
            x = width() - advance;
        // drawText takes the baseline, which lies one ascent below the line's top.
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
    // Rounded up, so the symbol's fractional box fits; paintEvent centres the exact box inside.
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
    // Aligned to the top, so the circle stays beside the first line when the text wraps.
    row->addWidget(new NumberCircle(number, look.diameter, look.numberFont, this), 0, Qt::AlignTop);
    text_ = new ConsoleText(text, look.textFont, look.textColor, this);
    text_->setMaxLines(0);
    // The stretch gives the text all the width the circle leaves, and the wrapping follows from
    // that.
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
    // Takes up the spare width and so pushes the trailing text to the right end, with at least 8
    // between the two.
    row->addItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    trailing_ = new ConsoleText(QString(), systemFont(14), ConsolePalette::inkSoft, this);
    // Besides cutting from the middle, this lowers the text's minimum width, so a long trailing
    // text does not widen the whole row.
    trailing_->setElide(Qt::ElideMiddle);
    trailing_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(trailing_);
    // Comes last, because it needs trailing_ to exist.
    setTrailing(trailing);
}

void SectionTitle::setTrailing(const std::optional<QString> &trailing)
{
    // A missing value and an empty string are treated alike: the label is hidden and takes no room
    // in the row.
    const bool shown = trailing && !trailing->isEmpty();
    trailing_->setText(shown ? *trailing : QString());
    trailing_->setVisible(shown);
}
