#pragma once

#include "ConsoleStyle.h"

#include <QAbstractButton>
#include <QMargins>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QSlider;
class QTextLayout;

// The small widgets every console card is made of, drawn to the console's palette and sizes.
// Text that may come from outside is always drawn as plain text: nothing here interprets
// markup, whatever a title or a note holds.

// Runs `refresh` now and again whenever one of the `changes` of `source` fires, while `context`
// lives: how a widget follows the published fields it shows.
template <typename Source, typename... Signals>
void follow(QObject *context, const std::function<void()> &refresh, Source *source, Signals... changes)
{
    (QObject::connect(source, changes, context, refresh), ...);
    refresh();
}

// Plain text in one font and colour. One line (`maxLines` 1) at its natural width, truncated
// by `elide` or shrunk down to `minimumScale` when space is short; or wrapped over at most
// `maxLines` lines (0: as many as it needs), its height following its width.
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

// A plain button without platform bezel: it draws itself, dims while pressed, and calls its
// action on a click and nothing else.
class ConsoleButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ConsoleButton(const QString &title, QWidget *parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual void paintButton(QPainter &painter) = 0;

private:
    std::function<void()> action_;
};

// How a text button looks: its label's font and colour, its background and border (clear
// for none), corner radius (or a capsule), padding around the label and an optional fixed size.
struct KeyLook
{
    QFont font;
    QColor text;
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double radius = 0;
    bool capsule = false;
    QMargins padding;
    QSize fixedSize; // invalid: the label's size plus the padding
};

class TextKey final : public ConsoleButton
{
    Q_OBJECT

public:
    TextKey(const QString &title, const KeyLook &look, QWidget *parent = nullptr);
    const KeyLook &look() const { return look_; }
    void setLook(const KeyLook &look);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintButton(QPainter &painter) override;

private:
    KeyLook look_;
};

// The large key: icon and title side by side, stretched to the width it is given.
class BigKey final : public ConsoleButton
{
    Q_OBJECT

public:
    BigKey(const QString &icon, const QString &title, bool primary, QWidget *parent = nullptr);
    QString icon() const { return icon_; }
    bool isPrimary() const { return primary_; }
    QColor foreground() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintButton(QPainter &painter) override;

private:
    QString icon_;
    bool primary_;
};

// The small 108 × 72 key: icon over title, purple while active.
class SmallKey final : public ConsoleButton
{
    Q_OBJECT

public:
    SmallKey(const QString &icon, const QString &title, bool active, QWidget *parent = nullptr);
    QString icon() const { return icon_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    QColor foreground() const;
    QSize sizeHint() const override { return {108, 72}; }

protected:
    void paintButton(QPainter &painter) override;

private:
    QString icon_;
    bool active_;
};

// A 44 × 44 key holding one symbol, with an optional red badge in its top-trailing corner.
class SquareKey final : public ConsoleButton
{
    Q_OBJECT

public:
    SquareKey(const QString &icon, const QColor &color, QWidget *parent = nullptr);
    QString icon() const { return icon_; }
    void setIcon(const QString &icon);
    bool hasBadge() const { return badge_; }
    void setBadge(bool badge);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintButton(QPainter &painter) override;

private:
    QString icon_;
    QColor color_;
    bool badge_ = false;
};

// A one-line text on a tinted rounded background; never wraps or shrinks.
class TextTag final : public QWidget
{
    Q_OBJECT

public:
    TextTag(const QString &text, const KeyLook &look, QWidget *parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString &text);
    const KeyLook &look() const { return look_; }
    void setLook(const KeyLook &look);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    KeyLook look_;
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

// A labelled slider over a closed range, with the value's whole number and "%" beside it.
// The slider writes through `set`; refresh() reads `get` again, with the slider's signals
// blocked, so a value applied from outside never echoes back.
class SliderRow final : public QWidget
{
    Q_OBJECT

public:
    SliderRow(const QString &label, std::function<double()> get, std::function<void(double)> set,
              double minimum, double maximum, QWidget *parent = nullptr);
    void refresh();
    QSlider *slider() const { return slider_; }
    ConsoleText *readout() const { return readout_; }
    static QString readoutText(double value);

private:
    double valueAt(int position) const;
    int positionOf(double value) const;

    std::function<double()> get_;
    std::function<void(double)> set_;
    double minimum_;
    double maximum_;
    QSlider *slider_;
    ConsoleText *readout_;
};

// A text field on a rounded box; an optional placeholder lies centred over the empty field.
class FieldBox final : public QWidget
{
    Q_OBJECT

public:
    FieldBox(const QFont &font, double radius, const QMargins &padding, QWidget *parent = nullptr);
    QLineEdit *field() const { return field_; }
    // Drawn over the field while it is empty, centred, in its own font and colour.
    void setOverlayPlaceholder(const QString &text, const QFont &font, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *field_;
    double radius_;
    QString overlay_;
    QFont overlayFont_;
    QColor overlayColor_;
};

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

// How a pull-down's label looks: an optional leading symbol, the label's font and colour, a
// chevron at some opacity, its spacing, padding and tinted rounded background.
struct PullDownLook
{
    QFont font;
    QColor color;
    QColor fill;
    QColor border = Qt::transparent;
    double radius = 10;
    QMargins padding;
    int spacing = 6;
    QString leadingSymbol; // empty: none
    double leadingSize = 12;
    double chevronOpacity = 0.55;
};

// A pull-down menu drawn as its label alone, at its natural size; a click opens its menu,
// in the console's look, under it. Whoever owns it makes the items as the menu opens
// (QMenu::aboutToShow), so they follow the state of that moment.
class PullDownButton final : public ConsoleButton
{
    Q_OBJECT

public:
    explicit PullDownButton(const PullDownLook &look, QWidget *parent = nullptr);
    QMenu *menu() const { return menu_; }
    void setLabel(const QString &label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintButton(QPainter &painter) override;

private:
    PullDownLook look_;
    QMenu *menu_;
};
