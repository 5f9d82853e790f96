#pragma once

#include "ConsoleFocus.h"
#include "ConsoleStyle.h"

#include <QFont>
#include <QMargins>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <functional>

class ConsoleText;
class QLineEdit;

// A horizontal slider whose focus ring goes round its handle.
class ConsoleSlider final : public QSlider, public FocusOutlined
{
    Q_OBJECT

public:
    explicit ConsoleSlider(QWidget *parent = nullptr);
    FocusOutline focusOutline() override;
};

// The console's inputs: the labelled slider and the text field.

// A labelled slider over a closed range of whole numbers, with the value and "%" beside it.
// Keys, wheel and mouse move it in steps of `step`, the steps its readout shows; Page Up and
// Page Down by ten of them. The slider writes through `set` once per new value; refresh()
// reads `get` again, with the slider's signals blocked, so a value applied from outside never
// echoes back.
class SliderRow final : public QWidget
{
    Q_OBJECT

public:
    SliderRow(const QString &label, std::function<double()> get, std::function<void(double)> set,
              int minimum, int maximum, int step = 1, QWidget *parent = nullptr);
    void refresh();
    QSlider *slider() const { return slider_; }
    ConsoleText *readout() const { return readout_; }
    static QString readoutText(double value);

private:
    std::function<double()> get_;
    std::function<void(double)> set_;
    QSlider *slider_;
    ConsoleText *readout_;
};

// A text field on a rounded box; an optional placeholder lies centred over the empty field.
class FieldBox final : public QWidget, public FocusOutlined
{
    Q_OBJECT

public:
    FieldBox(const QFont &font, double radius, const QMargins &padding, QWidget *parent = nullptr);
    QLineEdit *field() const { return field_; }
    // The field's ring goes round the whole box.
    FocusOutline focusOutline() override { return {this, QRectF(rect()), radius_}; }
    // Drawn over the field while it is empty, centred, in its own font and colour.
    void setOverlayPlaceholder(const QString &text, const QFont &font, const QColor &color);
    QColor overlayColor() const { return overlayColor_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *field_;
    double radius_;
    QString overlay_;
    QFont overlayFont_;
    QColor overlayColor_;
};
