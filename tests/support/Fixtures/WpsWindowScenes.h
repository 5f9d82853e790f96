#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

// WPS Office editing windows drawn as a window capture gives them, for measuring and testing
// the page-counter recognition: toolbar, slide thumbnails, the slide with text along its
// bottom, the notes pane whose last line sits right above the status bar, and the status bar
// with the counter at its left. Each scene is drawn at its screen's density (1 or 2 pixels a
// point) and then resized to the capture's size (twice the window in points, at most
// 2200 × 1400 pixels), as the capture resizes it. The sets are drawn from a seed, so a set
// is the same set on every run.
namespace WpsWindowScenes {

enum class Theme { light, dark };

struct Palette
{
    QColor window, toolbar, toolbarText, panel, canvas, slide, slideText;
    QColor notes, notesText, divider, status, statusText;

    static Palette of(Theme theme);
};

struct Scene
{
    QSizeF window{1280, 800}; // points
    int density = 2;          // screen pixels a point
    Theme theme = Theme::light;
    Palette palette = Palette::of(Theme::light);
    QString font = QStringLiteral("Noto Sans CJK SC");
    double statusPoints = 12;
    double statusHeight = 26;
    qint64 page = 1;
    qint64 total = 1;
    // The whole text at the status bar's left, the counter first.
    QString status;
    // Slide text along the slide's bottom edge: left, middle and right.
    QStringList slideFooter;
    // Notes lines from the top; the last one sits right above the status bar.
    QStringList notes;
    double notesPoints = 13;
    // Slide numbers beside the thumbnails, from this one down.
    qint64 firstThumbnail = 1;
};

// The capture of the scene's window.
QImage render(const Scene &scene);
// Twice the window in points, within 2200 × 1400 pixels.
QSize captureSize(QSizeF points);

// The counter forms WPS shows, "%1" the page and "%2" the count.
const QStringList &counterForms();

// The setup most presenters have: Noto Sans CJK SC at 12 or 13 points on a 2× screen,
// "幻灯片 N / M", one theme; fractions and dates in the slide and in the notes.
std::vector<Scene> commonMacSetup(Theme theme, int count, quint32 seed);
// Everything varies: fonts, 10 to 16 points, both themes, 1× and 2× screens, eight window
// sizes, every counter form, with the same distractions.
std::vector<Scene> mixedSetup(int count, quint32 seed);

// One line naming what a scene shows, for a failure's message.
QString describe(const Scene &scene);

} // namespace WpsWindowScenes
