#pragma once

#include "CompactConsole.h"
#include "ConsoleViewModel.h"
#include "MainConsoleView.h"
#include "MemorySettings.h"
#include "VirtualTime.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <memory>

class QLineEdit;

// The console window built offscreen for its view model, in virtual time, and shown. Set
// the view model's fields and callbacks, then click and type as a user would.
struct ConsoleRig
{
    ConsoleRig();
    ~ConsoleRig();
    ConsoleRig(const ConsoleRig &) = delete;
    ConsoleRig &operator=(const ConsoleRig &) = delete;

    CompactConsole &console() const { return view->console(); }

    // Every button anywhere in the window or its sheets whose text is `title`, visible ones only.
    QList<QAbstractButton *> buttons(const QString &title) const;
    // The one visible button titled `title`; null (and a test failure) when there is none or several.
    QAbstractButton *button(const QString &title) const;
    // The widget of that object name and type anywhere in the window or its sheets; null when none.
    template <typename T = QWidget>
    T *named(const QString &objectName) const
    {
        return view->findChild<T *>(objectName);
    }
    // Every text on show whose text is `text`.
    QList<ConsoleText *> texts(const QString &text) const;

    void click(QWidget *widget) const;
    // Replaces the field's text as typed keys would, then presses Return when asked.
    void type(QLineEdit *field, const QString &text, bool pressReturn = false) const;
    void pressReturn(QLineEdit *field) const;
    // Lets queued layout and paint events run.
    void settle() const;
    // The window as drawn now.
    QImage snapshot() const;

    VirtualTimeLoop loop;
    MemorySettings settings;
    ConsoleViewModel vm{settings};
    QDateTime wallTime = QDateTime(QDate(2024, 5, 1), QTime(14, 32, 10));
    QList<QUrl> openedUrls;
    std::unique_ptr<MainConsoleView> view;
};
