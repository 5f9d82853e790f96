#pragma once

#include "ConsoleBuildingBlocks.h"

#include <QImage>
#include <QPushButton>
#include <optional>

class Settings;

// Parts of the right column's cards and of the sheets that the shared building blocks do not
// cover: the platform's standard buttons and checkbox, icon tiles, number badges and the QR
// code square.

namespace ConsoleStyle {
// The system font's monospaced design (a CJK monospace here, so Chinese status texts keep
// their glyphs).
QFont monospacedFont(double size, Weight weight = Weight::regular);
} // namespace ConsoleStyle

// The platform's standard push button in its bordered or bordered-prominent style, at the
// regular or large control size. A real QPushButton, so a sheet's default button answers
// Return wherever the focus is.
class SheetButton final : public QPushButton
{
    Q_OBJECT

public:
    enum class Style { bordered, prominent };
    enum class Size { regular, large };

    SheetButton(const QString &title, Style style, Size size, std::function<void()> action,
                QWidget *parent = nullptr);
    Style buttonStyle() const { return style_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    Style style_;
    Size size_;
    std::function<void()> action_;
};

// The platform's checkbox, bound straight to one flag of the user defaults: it shows the
// stored flag, read again when it is shown and whenever anyone writes that flag, and writes
// it at once on every change of its own.
class SettingsCheckbox final : public QAbstractButton
{
    Q_OBJECT

public:
    SettingsCheckbox(const QString &title, Settings &settings, const QString &key, const QFont &font,
                     const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Shows the flag as the store holds it now.
    void read();

    Settings &settings_;
    QString key_;
    QFont font_;
    QColor color_;
    std::shared_ptr<void> observation_;
};

// A rounded square holding one white symbol, filled with one colour or with the console's
// teal-to-blue gradient (top-leading to bottom-trailing).
class IconTile final : public QWidget
{
    Q_OBJECT

public:
    IconTile(int side, double radius, const QString &symbol, double symbolSize, std::optional<QColor> fill,
             QWidget *parent = nullptr);
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double radius_;
    QString symbol_;
    double symbolSize_;
    std::optional<QColor> fill_;
};

// A rounded rectangle filled with one colour, with an optional 1 pt border inside its edge,
// behind whatever is laid out on it.
class RoundedPanel final : public QWidget
{
    Q_OBJECT

public:
    RoundedPanel(double radius, const QColor &fill, const QColor &border = Qt::transparent, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double radius_;
    QColor fill_;
    QColor border_;
};

// A filled circle of one colour: a status dot or a badge.
class Dot final : public QWidget
{
    Q_OBJECT

public:
    Dot(int diameter, const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

// A number in white on a teal circle.
class NumberBadge final : public QWidget
{
    Q_OBJECT

public:
    NumberBadge(const QString &number, int diameter, const QFont &font, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString number_;
    QFont font_;
};

// A QR code on a white rounded square outlined in `lineColor`, its modules kept sharp at any
// size (no smoothing).
class QrSquare final : public QWidget
{
    Q_OBJECT

public:
    QrSquare(int side, int codeSide, double radius, QWidget *parent = nullptr);
    const QImage &image() const { return image_; }
    void setImage(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int codeSide_;
    double radius_;
    QImage image_;
};
