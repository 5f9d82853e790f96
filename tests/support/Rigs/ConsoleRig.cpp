#include "ConsoleRig.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

ConsoleRig::ConsoleRig()
{
    view = std::make_unique<MainConsoleView>(
        vm, CompactConsole::Environment{loop.main(), settings, [this] { return wallTime; },
                                        [this](const QUrl &url) { openedUrls.append(url); }, &updates});
    view->resize(view->minimumSizeHint());
    view->show();
    settle();
}

ConsoleRig::~ConsoleRig() = default;

QList<QAbstractButton *> ConsoleRig::buttons(const QString &title) const
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->text() == title && button->isVisible())
            found.append(button);
    }
    return found;
}

QAbstractButton *ConsoleRig::button(const QString &title) const
{
    const QList<QAbstractButton *> found = buttons(title);
    EXPECT_EQ(found.size(), 1) << "buttons titled " << title.toStdString();
    return found.size() == 1 ? found.front() : nullptr;
}

QList<ConsoleText *> ConsoleRig::texts(const QString &text) const
{
    QList<ConsoleText *> found;
    for (ConsoleText *view : view->findChildren<ConsoleText *>()) {
        if (view->text() == text && view->isVisible())
            found.append(view);
    }
    return found;
}

void ConsoleRig::click(QWidget *widget) const
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
}

void ConsoleRig::type(QLineEdit *field, const QString &text, bool pressReturnAfter) const
{
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // ASCII as keys; anything else as an input method commits it, as Chinese is typed.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        const bool ascii = text[i].unicode() < 0x80;
        while (end < text.size() && (text[end].unicode() < 0x80) == ascii)
            ++end;
        const QString run = text.mid(i, end - i);
        if (ascii) {
            QTest::keyClicks(field, run);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QApplication::sendEvent(field, &commit);
        }
        i = end;
    }
    if (pressReturnAfter)
        pressReturn(field);
    settle();
}

void ConsoleRig::pressReturn(QLineEdit *field) const
{
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
}

void ConsoleRig::settle() const
{
    QApplication::processEvents();
    QApplication::processEvents();
}

void ConsoleRig::serveManifest(const QByteArray &json)
{
    updateServer.setResponse("/ppt/version.json", {200, json});
}

bool ConsoleRig::finishUpdateCheck()
{
    const bool ended = QTest::qWaitFor([this] { return !updates.checking(); }, 10000);
    settle();
    return ended;
}

QImage ConsoleRig::snapshot() const
{
    settle();
    return view->grab().toImage();
}
