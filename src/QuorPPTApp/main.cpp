#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorPPT"));
    QApplication::setApplicationDisplayName(QStringLiteral("奎若PPT提词翻页器"));
    QApplication::setOrganizationName(QStringLiteral("Quor"));
    return app.exec();
}
