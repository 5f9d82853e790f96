/*
 * Invents presentation editor windows and paints them as captures whose status bar holds a slide
 * counter. commonMacSetup() and mixedSetup() draw scenes from a seeded generator, both starting
 * from baseScene(); render() paints one scene, and describe() puts it into a line of text. Slide
 * footers and notes carry other fractions and dates, so the counter is not the only such text in
 * the image. All random values come from one generator in sequence, so an added or moved draw
 * changes everything after it for a given seed.
 */
#include "WpsWindowScenes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace WpsWindowScenes {

namespace {

// Window sizes in points, from a small laptop window to a large display's.
const QList<QSizeF> windowSizes{{900, 600},   {1024, 680},  {1180, 760},  {1280, 800},
                                {1366, 840},  {1440, 900},  {1680, 1000}, {1920, 1120}};

// What follows the counter in the status bar's left half.
const QStringList statusTails{QString(), QStringLiteral("    Office 主题"), QStringLiteral("    中文(中国)"),
                              QStringLiteral("    Office 主题    中文(中国)"), QStringLiteral("    缺失字体")};

// Both ends are included; bounded() leaves out its upper limit, hence the added one.
int between(QRandomGenerator &random, int lowest, int highest)
{
    return random.bounded(lowest, highest + 1);
}

// The list must not be empty, and the returned reference lives only as long as the list.
template <typename T>
const T &pick(QRandomGenerator &random, const QList<T> &items)
{
    return items[random.bounded(static_cast<int>(items.size()))];
}

// A count of 1 to 999, each number of digits as likely as the others.
qint64 slideCount(QRandomGenerator &random)
{
    const int digits = between(random, 1, 3);
    const int lowest = digits == 1 ? 1 : digits == 2 ? 10 : 100;
    // Two digits give 10 to 99. Drawing the digits first makes a one-digit count as frequent as a
    // three-digit one.
    return between(random, lowest, lowest * 10 - 1);
}

// The form with "%1", "%2" and "%3" replaced by the numbers, those it holds.
QString filled(QString form, std::initializer_list<qint64> numbers)
{
    // Unlike arg(), replacing place by place accepts forms that lack some numbers or hold them in
    // another order, such as "%3/%1/%2". The inserted digits contain no percent sign, so later
    // rounds leave them alone.
    int place = 1;
    for (const qint64 number : numbers)
        form.replace(QStringLiteral("%") + QString::number(place++), QString::number(number));
    return form;
}

// Slide or notes text holding a fraction or a date; now and then one over the deck's own
// count, which a reading that knows the count cannot tell from the counter by its count.
QString distraction(QRandomGenerator &random, qint64 total)
{
    // One time in four the count is the deck's own.
    const qint64 count = random.bounded(4) == 0 ? total : between(random, 2, 999);
    // Never above the count, so the fraction is as plausible as a real counter.
    const qint64 part = between(random, 1, static_cast<int>(std::max<qint64>(1, count)));
    const QList<QString> forms{
        QStringLiteral("Slide %1 / %2"), QStringLiteral("第 %1/%2 点：先讲结论"), QStringLiteral("进度 %1 / %2"),
        QStringLiteral("%1/%2 完成"),     QStringLiteral("步骤 %1/%2"),          QStringLiteral("%1 / %2"),
        QStringLiteral("讲到 %1/%2 时停顿"), QStringLiteral("Q%3 目标 %1/%2"),   QStringLiteral("共 %2 人，已到 %1"),
    };
    const QList<QString> dates{QStringLiteral("%1/%2/%3"), QStringLiteral("更新于 %3/%1/%2"),
                               QStringLiteral("%3/%1/%2 数据"), QStringLiteral("截至 %1/%2")};
    if (random.bounded(3) == 0) {
        const QString &form = pick(random, dates);
        const int month = between(random, 1, 12);
        const int day = between(random, 1, 31);
        return filled(form, {month, day, between(random, 2019, 2026)});
    }
    return filled(pick(random, forms), {part, count, between(random, 1, 4)});
}

// One shift for all three channels keeps a grey grey: a shift of 6 turns (243, 243, 243) into
// (249, 249, 249).
QColor jittered(QRandomGenerator &random, const QColor &colour, int spread)
{
    const int shift = between(random, -spread, spread);
    return QColor(std::clamp(colour.red() + shift, 0, 255), std::clamp(colour.green() + shift, 0, 255),
                  std::clamp(colour.blue() + shift, 0, 255));
}

// Fills in what both setups share. The status text is left to them, as its form and tail differ.
Scene baseScene(QRandomGenerator &random, Theme theme)
{
    Scene scene;
    scene.theme = theme;
    scene.palette = Palette::of(theme);
    scene.window = pick(random, windowSizes);
    scene.total = slideCount(random);
    scene.page = between(random, 1, static_cast<int>(scene.total));
    // The list begins up to three slides before the current page but not before slide 1: page 2
    // less 3 is raised to 1.
    scene.firstThumbnail = std::max<qint64>(1, scene.page - between(random, 0, 3));
    // Left, centre and right text. The left is present two times in three, the centre one in
    // three, the right always.
    scene.slideFooter = {random.bounded(3) ? distraction(random, scene.total) : QString(),
                         random.bounded(3) == 0 ? distraction(random, scene.total) : QString(),
                         distraction(random, scene.total)};
    const int lines = between(random, 1, 3);
    // The last line is always a distraction, because render() places it closest to the status bar.
    for (int i = 0; i < lines; ++i)
        scene.notes.append(i + 1 == lines || random.bounded(2) ? distraction(random, scene.total)
                                                               : QStringLiteral("这里先停一下，看看大家的反应"));
    return scene;
}

void drawText(QPainter &painter, const QString &family, double points, const QColor &colour, QPointF baseline,
              const QString &text, int weight = QFont::Normal)
{
    QFont font(family);
    // The painter is scaled by the density, so one font pixel here is one point of the window. Qt
    // needs a pixel size above zero.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(baseline, text);
}

// Rounds the size as drawText() does, so centred and right-aligned text ends where it was measured
// to. It measures normal weight only.
double textWidth(const QString &family, double points, const QString &text)
{
    QFont font(family);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// The colours are given by position, so both lists have to follow the member order of Palette.
Palette Palette::of(Theme theme)
{
    if (theme == Theme::light)
        return {QColor(0xf5, 0xf5, 0xf5), QColor(0xfb, 0xfb, 0xfb), QColor(0x33, 0x33, 0x33), QColor(0xf2, 0xf2, 0xf2),
                QColor(0xe6, 0xe6, 0xe6), Qt::white, QColor(0x22, 0x22, 0x22), Qt::white, QColor(0x33, 0x33, 0x33),
                QColor(0xd6, 0xd6, 0xd6), QColor(0xf3, 0xf3, 0xf3), QColor(0x5c, 0x5c, 0x5c)};
    return {QColor(0x25, 0x25, 0x25), QColor(0x2d, 0x2d, 0x2d), QColor(0xdd, 0xdd, 0xdd), QColor(0x26, 0x26, 0x26),
            QColor(0x1c, 0x1c, 0x1c), Qt::white, QColor(0x22, 0x22, 0x22), QColor(0x20, 0x20, 0x20),
            QColor(0xdc, 0xdc, 0xdc), QColor(0x3c, 0x3c, 0x3c), QColor(0x2a, 0x2a, 0x2a), QColor(0xb4, 0xb4, 0xb4)};
}

// Twice the size in points, each side capped by itself: 900x600 gives 1800x1200, while 1280x800
// gives 2200x1400 and so changes its proportions slightly.
QSize captureSize(QSizeF points)
{
    return QSize(std::min(2200, static_cast<int>(2 * points.width())), std::min(1400, static_cast<int>(2 * points.height())));
}

// %1 is the page and %2 the total in every form.
const QStringList &counterForms()
{
    static const QStringList forms{QStringLiteral("幻灯片 %1 / %2"), QStringLiteral("幻灯片 %1/%2"),
                                   QStringLiteral("%1 / %2"),       QStringLiteral("%1/%2"),
                                   QStringLiteral("第 %1 / %2 页"), QStringLiteral("Slide %1 / %2")};
    return forms;
}

// Everything is laid out in points from the top-left corner, and the painter's scale turns that
// into pixels. Panes are painted from back to front, so their order matters where they touch.
QImage render(const Scene &scene)
{
    const Palette &colours = scene.palette;
    const double width = scene.window.width();
    const double height = scene.window.height();
    QImage screen(static_cast<int>(width * scene.density), static_cast<int>(height * scene.density),
                  QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::transparent);
    QPainter painter(&screen);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scene.density, scene.density);

    // The window's shape: rounded corners, outside them the capture is transparent.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width, height), 10, 10);
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, width, height), colours.window);

    const double toolbar = 128;
    const double status = scene.statusHeight;
    // 14 % of the width within limits: a 900-point window gets 150, 1280 gets 179.2 and 1680 gets
    // 210.
    const double panel = std::clamp(width * 0.14, 150.0, 210.0);
    const double notesHeight = std::clamp(height * 0.1, 56.0, 110.0);
    const double notesTop = height - status - notesHeight;

    // Title, tabs and ribbon.
    painter.fillRect(QRectF(0, 0, width, toolbar), colours.toolbar);
    painter.fillRect(QRectF(0, toolbar - 1, width, 1), colours.divider);
    drawText(painter, scene.font, 13, colours.toolbarText, {90, 24}, QStringLiteral("季度汇报.pptx"));
    drawText(painter, scene.font, 13, colours.toolbarText, {20, 62},
             QStringLiteral("开始   插入   设计   切换   动画   放映   审阅   视图"));

    // Thumbnails with their numbers.
    painter.fillRect(QRectF(0, toolbar, panel, height - toolbar - status), colours.panel);
    painter.fillRect(QRectF(panel, toolbar, 1, height - toolbar - status), colours.divider);
    const double thumbWidth = panel - 44;
    const double thumbHeight = thumbWidth * 9 / 16;
    qint64 number = scene.firstThumbnail;
    // Stops before a thumbnail that would not fit whole above the status bar, or after the last
    // slide.
    for (double y = toolbar + 14; y + thumbHeight < height - status - 4 && number <= scene.total;
         y += thumbHeight + 16, ++number) {
        painter.fillRect(QRectF(30, y, thumbWidth, thumbHeight), colours.slide);
        drawText(painter, scene.font, 11, colours.toolbarText, {8, y + 12}, QString::number(number));
    }

    // The slide on its canvas, text along its bottom.
    const QRectF canvas(panel + 1, toolbar, width - panel - 1, notesTop - toolbar);
    painter.fillRect(canvas, colours.canvas);
    // The largest 16:9 slide that leaves 24 points at each side and 20 above and below; whichever
    // direction is tighter decides.
    const double slideWidth = std::min(canvas.width() - 48, (canvas.height() - 40) * 16 / 9);
    const QRectF slide(canvas.center().x() - slideWidth / 2, canvas.top() + 20, slideWidth, slideWidth * 9 / 16);
    painter.fillRect(slide, colours.slide);
    const double slidePoints = std::max(9.0, slide.height() / 22);
    drawText(painter, scene.font, slide.height() / 11, colours.slideText, {slide.left() + 40, slide.top() + slide.height() / 4},
             QStringLiteral("季度汇报 2024"), QFont::Bold);
    const double footerBaseline = slide.bottom() - slidePoints * 0.8;
    for (int i = 0; i < scene.slideFooter.size(); ++i) {
        const QString &text = scene.slideFooter[i];
        const double textAt = i == 0   ? slide.left() + 24
                              : i == 1 ? slide.center().x() - textWidth(scene.font, slidePoints, text) / 2
                                       : slide.right() - 24 - textWidth(scene.font, slidePoints, text);
        drawText(painter, scene.font, slidePoints, colours.slideText, {textAt, footerBaseline}, text);
    }

    // The notes pane: its last line right above the status bar.
    painter.fillRect(QRectF(panel + 1, notesTop, width - panel - 1, notesHeight), colours.notes);
    painter.fillRect(QRectF(panel + 1, notesTop, width - panel - 1, 1), colours.divider);
    const double lineHeight = scene.notesPoints * 1.45;
    for (int i = 0; i < scene.notes.size(); ++i) {
        // Counted up from the bottom: the last line's baseline is 5 points above the status bar,
        // and each earlier one is a line height higher.
        const double baseline = height - status - 5 - (scene.notes.size() - 1 - i) * lineHeight;
        // A line that would reach the pane's top edge is skipped, not the rest, since the lines
        // after it lie lower and may fit.
        if (baseline - scene.notesPoints < notesTop + 2)
            continue;
        drawText(painter, scene.font, scene.notesPoints, colours.notesText, {panel + 18, baseline}, scene.notes[i]);
    }

    // The status bar below its divider.
    painter.fillRect(QRectF(0, height - status, width, status), colours.status);
    painter.fillRect(QRectF(0, height - status, width, 1), colours.divider);
    // Text is drawn from its baseline, so it is set 0.36 of the text size below the bar's middle
    // to look centred.
    const double baseline = height - status / 2 + scene.statusPoints * 0.36;
    drawText(painter, scene.font, scene.statusPoints, colours.statusText, {12, baseline}, scene.status);
    // The zoom varies with the deck from 40 % to 99 %; a total of 125 shows 45 %.
    const QString right = QStringLiteral("备注    批注    −  ━━━━●━━━━  +   %1%").arg(40 + scene.total % 60);
    drawText(painter, scene.font, scene.statusPoints, colours.statusText,
             {width - 30 - textWidth(scene.font, scene.statusPoints, right), baseline}, right);
    painter.end();

    // Density 1 is enlarged here: a 900x600 drawing is stretched to 1800x1200 and turns soft,
    // while density 2 already has that size.
    return screen.scaled(captureSize(scene.window), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Only the slide content, the status text size and the tail vary; font, density and bar height
// keep the defaults of Scene.
std::vector<Scene> commonMacSetup(Theme theme, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Scene> scenes;
    for (int i = 0; i < count; ++i) {
        Scene scene = baseScene(random, theme);
        scene.statusPoints = between(random, 12, 13);
        scene.status = QStringLiteral("幻灯片 %1 / %2").arg(scene.page).arg(scene.total) + pick(random, statusTails);
        scenes.push_back(std::move(scene));
    }
    return scenes;
}

std::vector<Scene> mixedSetup(int count, quint32 seed)
{
    static const QList<QString> fonts{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("DejaVu Sans"),
                                      QStringLiteral("Liberation Sans")};
    QRandomGenerator random(seed);
    std::vector<Scene> scenes;
    for (int i = 0; i < count; ++i) {
        const Theme theme = random.bounded(2) ? Theme::dark : Theme::light;
        Scene scene = baseScene(random, theme);
        scene.density = random.bounded(2) ? 2 : 1;
        scene.font = pick(random, fonts);
        scene.statusPoints = between(random, 10, 16);
        // The bar is at least 8 points taller than its text: size 16 allows 24 to 30, size 10
        // allows 22 to 30.
        scene.statusHeight = between(random, std::max(22, static_cast<int>(scene.statusPoints) + 8), 30);
        scene.notesPoints = between(random, 11, 16);
        // Refers to the scene's own palette, so the jitter stays within this scene.
        Palette &colours = scene.palette;
        colours.status = jittered(random, colours.status, 6);
        colours.statusText = jittered(random, colours.statusText, 24);
        colours.notes = jittered(random, colours.notes, 6);
        colours.divider = jittered(random, colours.divider, 10);
        scene.status = pick(random, counterForms()).arg(scene.page).arg(scene.total) + pick(random, statusTails);
        scenes.push_back(std::move(scene));
    }
    return scenes;
}

QString describe(const Scene &scene)
{
    // The single-value calls fill the lowest place left, so their order must follow the numbering.
    // The three texts go in together, so a percent sign in one cannot take in another.
    return QStringLiteral("%1x%2 pt @%3x %4 %5 %6pt \"%7\" slide [%8] notes [%9]")
        .arg(scene.window.width())
        .arg(scene.window.height())
        .arg(scene.density)
        .arg(scene.theme == Theme::light ? QStringLiteral("light") : QStringLiteral("dark"))
        .arg(scene.font)
        .arg(scene.statusPoints)
        .arg(scene.status, scene.slideFooter.join(QStringLiteral(" | ")), scene.notes.join(QStringLiteral(" | ")));
}

} // namespace WpsWindowScenes
