/*
 * Stretches one console edge to edge over its parent widget.
 */
#include "MainConsoleView.h"

#include <QBoxLayout>

MainConsoleView::MainConsoleView(ConsoleViewModel &vm, CompactConsole::Environment environment, QWidget *parent)
    : QWidget(parent)
{
    // Must exist: off macOS, buildMainWindow hangs the menu bar on this layout.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    console_ = new CompactConsole(vm, std::move(environment), this);
    layout->addWidget(console_);
}
