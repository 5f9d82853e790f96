// Draws the console window as a presenter sees it in the middle of a talk and saves it as PNG
// files: at its design size, scrolled to the top and to the end of its right column; at its
// size on a 1920 × 1080 screen; and at its size on the visible frames of a 1366 × 768 and a
// 1280 × 800 laptop, where its body scrolls: at the start, scrolled down, and scrolled across
// to the end of the right column.
//   ConsoleScreenshots [folder]     (default: screenshots)
#include "Coordinator/AppDelegate.h"
#include "support/Rigs/ConsoleRig.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>

namespace {

// Where each scroll area stands: at its start or at its end.
struct Scrolled
{
    bool bodyDown = false;
    bool bodyAcross = false;
    bool rightColumnDown = false;
};

void scrollTo(QScrollBar *bar, bool toTheEnd)
{
    bar->setValue(toTheEnd ? bar->maximum() : bar->minimum());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }

    ConsoleRig rig;
    rig.showATalk();
    // The window's size on a screen, as the coordinator gives it: never larger than the screen.
    auto onScreen = [](QSize visible) { return AppDelegate::mainWindowSize(QSizeF(visible)).toSize().boundedTo(visible); };
    const QSize design = CompactConsole::designSize();
    auto *column = rig.named<QScrollArea>(QStringLiteral("rightColumn"));
    QScrollArea *body = rig.view->body();
    int status = 0;
    auto save = [&](const QString &name, QSize size, Scrolled scrolled) {
        rig.view->resize(size);
        rig.settle();
        scrollTo(body->verticalScrollBar(), scrolled.bodyDown);
        scrollTo(body->horizontalScrollBar(), scrolled.bodyAcross);
        if (column)
            scrollTo(column->verticalScrollBar(), scrolled.rightColumnDown);
        const QString path =
            QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
        if (rig.snapshot().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            status = 1;
        }
    };
    save(QStringLiteral("console-minimum"), design, {});
    save(QStringLiteral("console-minimum-scrolled"), design, {.rightColumnDown = true});
    save(QStringLiteral("console-default"), onScreen({1920, 1080}).expandedTo(design), {});
    for (const QSize screen : {QSize(1366, 743), QSize(1280, 775)}) {
        const QString name = QStringLiteral("console-on-%1x%2").arg(screen.width()).arg(screen.height());
        save(name + QStringLiteral("-start"), onScreen(screen), {});
        save(name + QStringLiteral("-down"), onScreen(screen), {.bodyDown = true});
        save(name + QStringLiteral("-across"), onScreen(screen),
             {.bodyDown = true, .bodyAcross = true, .rightColumnDown = true});
    }
    return status;
}
