#include "MainConsoleView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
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
    // Why the focus moved is told only to the control that takes it, in its focus-in event.
    qApp->installEventFilter(this);
}

bool MainConsoleView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FocusIn)
        return false;
    // Keys and fields reached by the keyboard come into view, through the right column's
    // scrolling too, whole with their focus ring: a field with the box it lies in. A click
    // leaves the body where the user scrolled it, also while the button is down.
    switch (static_cast<QFocusEvent *>(event)->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        if (auto *control = qobject_cast<QWidget *>(watched); control && console_->isAncestorOf(control))
            revealInScrollAreas(focusOutlineOf(control).owner);
        break;
    default:
        break;
    }
    return false;
}
