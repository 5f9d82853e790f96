#pragma once

#include "ConsoleStyle.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

// The console's text blocks. Text that may come from outside is always drawn as plain text:
// nothing here interprets markup, whatever a title or a note holds.

// Runs `refresh` now and again whenever one of the `changes` of `source` fires, while `context`
// lives: how a widget follows the published fields it shows.
template <typename Source, typename... Signals>
void follow(QObject *context, const std::function<void()> &refresh, Source *source, Signals... changes)
{
    (QObject::connect(source, changes, context, refresh), ...);
    refresh();
}

// Line breaks (CR LF counts once) and paragraph separators as spaces.
QString onOneLine(QString text);
// `text` on one line, centred in `rect`.
void drawCentredText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                     const QColor &color);

// Plain text in one font and colour. One line (`maxLines` 1) at its natural width, shrunk
// down to `minimumScale` and then truncated by `elide` when space is short; or wrapped over at
// most `maxLines` lines (0: as many as it needs), its height following its width, the last
// line truncated at its end. A truncated text shows itself whole as its tooltip; its
// accessible name is always the whole text.
class ConsoleText final : public QWidget
{
    Q_OBJECT

public:
    ConsoleText(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    ~ConsoleText() override;

    QString text() const { return text_; }
    void setText(const QString &text);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void setTextFont(const QFont &font);
    void setMaxLines(int lines);
    void setElide(Qt::TextElideMode mode);
    void setMinimumScale(double scale);
    void setAlignment(Qt::Alignment alignment);
    void setLetterSpacing(double spacing);
    // The text as it is drawn now: truncated or not.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Lines;
    void changed();
    void showWholeTextWhenCut();
    QFont drawnFont(int width) const;
    const Lines &linesFor(int width) const;

    QString text_;
    QFont font_;
    QColor color_;
    int maxLines_ = 1;
    Qt::TextElideMode elide_ = Qt::ElideRight;
    double minimumScale_ = 1;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    mutable std::unique_ptr<Lines> lines_;
};

// A symbol image beside text of `pointSize`.
class SymbolView final : public QWidget
{
    Q_OBJECT

public:
    SymbolView(const QString &name, double pointSize, ConsoleStyle::Weight weight, const QColor &color,
               QWidget *parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString &name);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    double pointSize_;
    ConsoleStyle::Weight weight_;
    QColor color_;
};

// A number in a teal circle beside text wrapping over as many lines as it needs.
struct NumberedRowLook
{
    int diameter;
    QFont numberFont;
    QFont textFont;
    QColor textColor;
    int spacing;
};

class NumberedRow final : public QWidget
{
    Q_OBJECT

public:
    NumberedRow(const QString &number, const QString &text, const NumberedRowLook &look, QWidget *parent = nullptr);
    ConsoleText *textView() const { return text_; }

private:
    ConsoleText *text_;
};

// A card heading: icon, title, a flexible space and an optional trailing text cut in the middle.
class SectionTitle final : public QWidget
{
    Q_OBJECT

public:
    SectionTitle(const QString &title, const QString &icon, const std::optional<QString> &trailing,
                 QWidget *parent = nullptr);
    // Absent or empty: no trailing text.
    void setTrailing(const std::optional<QString> &trailing);
    ConsoleText *trailingView() const { return trailing_; }

private:
    ConsoleText *trailing_;
};
