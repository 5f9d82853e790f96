#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

// Where the keyboard focus is: the ring around the control that has it.

// The shape a control's focus ring runs around: a rounded rectangle in `owner`'s coordinates.
struct FocusOutline
{
    QWidget *owner = nullptr;
    QRectF rect;
    double radius = 0;
};

// A control that draws itself says where its ring goes: around its own rounded shape, its
// box, its handle. A text field's ring follows its parent's outline when that has one.
class FocusOutlined
{
public:
    virtual ~FocusOutlined() = default;
    virtual FocusOutline focusOutline() = 0;
};

// The outline of the control `focused` (itself, or the box it sits in).
FocusOutline focusOutlineOf(QWidget *focused);

// The ring around the focused control inside `host`: 2 points wide, 2 points outside the
// control's outline, in a deep blue that stands 3:1 from every surface of the window, above
// everything else in `host` and clipped where the control scrolls out of sight. It shows
// once keys have moved the focus, and always on a text field; it follows the control as it
// moves, scrolls or changes shape.
class FocusRing final : public QWidget
{
    Q_OBJECT

public:
    // One ring for `host` and everything in it, made and owned by `host`.
    static FocusRing *install(QWidget *host);

    static constexpr double gap = 2;
    static constexpr double width = 2;
    static QColor color();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit FocusRing(QWidget *host);
    void follow(QWidget *focused);
    void place();

    QWidget *host_;
    QPointer<QWidget> focused_;
    QList<QPointer<QWidget>> watched_;
    QList<QMetaObject::Connection> handleMoves_;
    FocusOutline outline_;
};
