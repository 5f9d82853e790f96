#pragma once

#include "ConsoleStyle.h"

#include <QColor>
#include <QMargins>
#include <QScrollArea>
#include <QWidget>
#include <optional>

class QPainter;
class QScrollBar;
class QVBoxLayout;

// What the console's cards and marks lie on: the card look, its shadows, the product's mark and
// the separator line.

// A widget whose shadow falls outside its own bounds: its nearest shadow host draws it
// under it. The hosts are CompactConsole (the cards) and every ConsoleCard (what lies on it).
class ShadowCaster
{
public:
    virtual ~ShadowCaster() = default;
    virtual ConsoleStyle::DropShadow dropShadow() const = 0;

    // Draws, under `host`'s children, the shadows of the casters whose nearest host it is.
    static void paintShadowsOf(QWidget *host, QPainter &painter);
    static void markAsHost(QWidget *host);
    // Asks the caster's host to redraw after the caster moved or changed size.
    static void invalidate(QWidget *caster);
};

// The card look: a 22 pt rounded rectangle filled `bg`, a 1 pt `line` border inside its edge
// and a soft shadow below. Adds no padding: the content's layout margins pad it.
class ConsoleCard final : public QWidget, public ShadowCaster
{
    Q_OBJECT

public:
    ConsoleCard(QWidget *content, const QColor &bg, const QColor &line, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    ConsoleStyle::DropShadow dropShadow() const override;

    static constexpr double cornerRadius = 22;

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *content_;
    QColor bg_;
    QColor line_;
};

// The product's mark: a rounded square with the teal-to-blue gradient and the glasses symbol.
class LogoMark final : public QWidget, public ShadowCaster
{
    Q_OBJECT

public:
    LogoMark(int side, double radius, double symbolSize, std::optional<ConsoleStyle::DropShadow> shadow,
             QWidget *parent = nullptr);
    ConsoleStyle::DropShadow dropShadow() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    double radius_;
    double symbolSize_;
    std::optional<ConsoleStyle::DropShadow> shadow_;
};

// A column of cards of one width that scrolls only while it is shorter than its cards. The
// cards lie on it with `margins` around them, wide enough for their shadows; while there is
// anything to scroll, a thin bar in the right margin, near the cards, shows where the column
// stands and moves it. Otherwise it looks and lays out like the plain column of cards.
class CardColumn final : public QScrollArea
{
    Q_OBJECT

public:
    CardColumn(int cardWidth, const QMargins &margins, int spacing, QWidget *parent = nullptr);
    QVBoxLayout *stack() const { return stack_; }
    QScrollBar *scroller() const { return scroller_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeScroller();

    QMargins margins_;
    int cardWidth_;
    QVBoxLayout *stack_;
    QScrollBar *scroller_;
};

// The window's body: a scroll area that stretches its content over the whole viewport, or
// holds it at its minimum size where the viewport is smaller and scrolls it, with thin bars
// over the content's trailing and bottom margins. It takes no focus itself.
class ScrollingBody final : public QScrollArea
{
    Q_OBJECT

public:
    explicit ScrollingBody(QWidget *parent = nullptr);
    QScrollBar *down() const { return down_; }
    QScrollBar *across() const { return across_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollBar *down_;
    QScrollBar *across_;
};

// Scrolls every scroll area that holds `widget`, the innermost first, just far enough to show
// it whole with `margin` around it.
void revealInScrollAreas(QWidget *widget, int margin = 16);

// A thin separator line across its row.
class Divider final : public QWidget
{
    Q_OBJECT

public:
    explicit Divider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
