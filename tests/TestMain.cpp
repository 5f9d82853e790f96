#include <QApplication>
#include <gtest/gtest.h>

// Tesseract keeps the dictionaries it loads for the life of the process; the sanitizer build
// reads this whatever the environment says.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libtesseract.so\n";
}

// One application object for every suite: widgets, timers and the clipboard need it.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
