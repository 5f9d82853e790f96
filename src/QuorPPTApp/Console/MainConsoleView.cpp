#include "MainConsoleView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

MainConsoleView::MainConsoleView(ConsoleViewModel &vm, CompactConsole::Environment environment, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    body_ = new ScrollingBody(this);
    body_->setObjectName(QStringLiteral("consoleBody"));
    console_ = new CompactConsole(vm, std::move(environment));
    body_->setWidget(console_);
    layout->addWidget(body_);
    // Keys and fields reached by Tab come into view, through the right column's scrolling too,
    // whole with their focus ring: a field with the box it lies in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && console_->isAncestorOf(now))
            revealInScrollAreas(const_cast<QWidget *>(focusOutlineOf(now).owner));
    });
}
