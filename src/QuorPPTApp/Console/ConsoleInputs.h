#pragma once

#include "ConsoleStyle.h"

#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>

class ConsoleText;
class QLineEdit;
class QSlider;

// The console's inputs: the labelled slider and the text field.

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
