#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// WPS Office's add-on registry ("publish.xml"): a `jsplugins` element in UTF-8, one child
// element an add-on. Our entry is written into that element and nowhere else; a file that
// does not read as such a registry is not ours to change.
namespace WpsAddinRegistry {

// The line that registers the add-on.
QString entry();
// A registry holding our entry alone, for a registry that is missing or empty.
QByteArray fresh();

struct Registration
{
    // The registry's bytes with our entry (the same bytes when it held it already), or
    // absent with the reason.
    std::optional<QByteArray> bytes;
    QString refusal;
};

// The registry `current` (missing: absent) with our entry in its `jsplugins` element, once,
// in place of any earlier one of ours and of the add-on's online registrations; comments,
// CDATA and the other add-ons' entries stay as they are, the byte-order mark too.
Registration registered(const std::optional<QByteArray> &current);

} // namespace WpsAddinRegistry
