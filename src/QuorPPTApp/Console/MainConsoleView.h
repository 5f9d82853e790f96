#pragma once

#include "CompactConsole.h"

#include <QWidget>

class ConsoleViewModel;

// The root of the console window: exactly the console made for the coordinator's view model.
class MainConsoleView final : public QWidget
{
    Q_OBJECT

public:
    MainConsoleView(ConsoleViewModel &vm, CompactConsole::Environment environment, QWidget *parent = nullptr);

    CompactConsole &console() const { return *console_; }

private:
    CompactConsole *console_;
};
