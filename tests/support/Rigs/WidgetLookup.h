#pragma once

#include <QAbstractButton>
#include <QRect>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

// Naming, finding and measuring the window's widgets in a test.

// A widget as a failure message names it: its class, object name, and title or name.
inline QString describe(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char('#') + widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    else if (!widget->accessibleName().isEmpty())
        text += QStringLiteral(" \"") + widget->accessibleName() + QLatin1Char('"');
    return text;
}

// The first widget of type T in `scope` whose text is `text`, on show unless `onShowOnly` is
// false; null, and a test failure, when there is none.
template <typename T>
T *withText(QWidget *scope, const QString &text, bool onShowOnly = true)
{
    for (T *widget : scope->findChildren<T *>()) {
        if (widget->text() == text && (!onShowOnly || widget->isVisible()))
            return widget;
    }
    ADD_FAILURE() << "no " << T::staticMetaObject.className() << " showing " << text.toStdString();
    return nullptr;
}

// The part of `widget` that shows in `window` (an ancestor), in the window's coordinates:
// what every widget it lies in leaves of it.
inline QRect shownPart(const QWidget *widget, const QWidget *window)
{
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    return shown & window->rect();
}
