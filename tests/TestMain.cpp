#include <QApplication>
#include <ctime>
#include <gtest/gtest.h>

// One application object for every suite: widgets, timers and the clipboard need it.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Times shown as text are local: every suite sees the same zone, whatever the machine's.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
