#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <gtest/gtest.h>

// The visible buttons titled `title` on one sheet (the window may hold keys of the same title).
inline QList<QAbstractButton *> sheetButtons(const QDialog *sheet, const QString &title)
{
    QList<QAbstractButton *> found;
    if (!sheet)
        return found;
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>()) {
        if (button->text() == title && button->isVisible())
            found.append(button);
    }
    return found;
}

// The one visible button titled `title` on the sheet; null (and a test failure) otherwise.
inline QAbstractButton *sheetButton(const QDialog *sheet, const QString &title)
{
    const QList<QAbstractButton *> found = sheetButtons(sheet, title);
    EXPECT_EQ(found.size(), 1) << "sheet buttons titled " << title.toStdString();
    return found.size() == 1 ? found.front() : nullptr;
}
