#pragma once

#include "ConsoleFocus.h"
#include "ConsoleStyle.h"

#include <QAbstractButton>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>

class QMenu;

// The console's keys, each drawn by itself without platform bezel, and the tag drawn in a key's
// look.

// A plain button without platform bezel: it draws itself, dims while pressed, and calls its
// action on a click and nothing else. Its focus ring follows its rounded shape.
class ConsoleButton : public QAbstractButton, public FocusOutlined
{
    Q_OBJECT

public:
    explicit ConsoleButton(const QString &title, QWidget *parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    FocusOutline focusOutline() override { return {this, QRectF(rect()), cornerRadius()}; }
    // One of a group that shows which of them is the choice: it says so to assistive
    // technologies. A click does not change that by itself; whoever owns the choice does.
    void setChosen(bool chosen);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    virtual void paintButton(QPainter &painter) = 0;
    // The corner radius of what it draws; a text without background rounds its ring a little.
    virtual double cornerRadius() const { return 6; }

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
    double cornerRadius() const override;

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
    double cornerRadius() const override { return 16; }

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
    double cornerRadius() const override { return 16; }

private:
    QString icon_;
    bool active_;
};

// A 44 × 44 key holding one symbol, with an optional red badge in its top-trailing corner.
// It shows no text: `name` says what it does, for assistive technologies.
class SquareKey final : public ConsoleButton
{
    Q_OBJECT

public:
    SquareKey(const QString &icon, const QString &name, const QColor &color, QWidget *parent = nullptr);
    QString icon() const { return icon_; }
    void setIcon(const QString &icon);
    bool hasBadge() const { return badge_; }
    void setBadge(bool badge);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintButton(QPainter &painter) override;
    double cornerRadius() const override { return 11; }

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
    const PullDownLook &look() const { return look_; }
    void setLabel(const QString &label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintButton(QPainter &painter) override;
    double cornerRadius() const override { return look_.radius; }

private:
    PullDownLook look_;
    QMenu *menu_;
};
