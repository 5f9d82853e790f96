#pragma once

#include "CompactConsole.h"

#include <QWidget>

class ConsoleViewModel;
class QScrollArea;

// The root of the console window: the console made for the coordinator's view model, at its
// design size or larger. Where the window is smaller than that, the whole body scrolls, header
// and both columns, so a laptop's screen still reaches every control; a control the keyboard
// moves the focus to is scrolled into view.
class MainConsoleView final : public QWidget
{
    Q_OBJECT

public:
    MainConsoleView(ConsoleViewModel &vm, CompactConsole::Environment environment, QWidget *parent = nullptr);

    CompactConsole &console() const { return *console_; }
    QScrollArea *body() const { return body_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *body_;
    CompactConsole *console_;
};
