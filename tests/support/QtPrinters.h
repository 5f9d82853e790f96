#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// Lets GoogleTest show texts (and lists and maps of them) as text, not as bytes. Every
// test file gets it through the build, so no file prints a QString another way.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Wire bytes as text, so a reply that differs shows where.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}
