#pragma once

#include <QDir>
#include <QString>

// Diagnostic lines about WPS for the system log; none reaches the console.
namespace WpsDiag {

// One line at info level; any thread.
void log(const QString &text);

// What WPS's add-on folder holds: the registry, the plug-in list and the block list, then
// the folder's names. Called once at launch, before this run's registration.
void dumpAddonRegistryOnce(const QString &homeFolder = QDir::homePath());

} // namespace WpsDiag
