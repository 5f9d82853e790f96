// Draws the console window as a presenter sees it in the middle of a talk and saves it as PNG
// files: at the smallest size the window takes, scrolled to the top and to the end of its right
// column, and at its size on a 1920 × 1080 screen.
//   ConsoleScreenshots [folder]     (default: screenshots)
#include "Coordinator/AppDelegate.h"
#include "support/Rigs/ConsoleRig.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>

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
    const QSize minimum = rig.console().minimumSize();
    const QSize usual = AppDelegate::mainWindowSize(QSizeF(1920, 1080)).toSize().expandedTo(minimum);
    auto *column = rig.named<QScrollArea>(QStringLiteral("rightColumn"));
    int status = 0;
    auto save = [&](const QString &name, QSize size, bool toTheEnd) {
        rig.view->resize(size);
        rig.settle();
        if (column)
            column->verticalScrollBar()->setValue(toTheEnd ? column->verticalScrollBar()->maximum() : 0);
        const QString path =
            QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
        if (rig.snapshot().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            status = 1;
        }
    };
    save(QStringLiteral("console-minimum"), minimum, false);
    save(QStringLiteral("console-minimum-scrolled"), minimum, true);
    save(QStringLiteral("console-default"), usual, false);
    return status;
}
