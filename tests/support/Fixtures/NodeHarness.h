#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Runs one of the Node.js harnesses in tests/data (or the one at an absolute path) with these
// arguments while the Qt event loop keeps running, so servers of this process answer it.
// Gives the JSON object it printed, or nothing when Node failed or ran past the timeout.
std::optional<QJsonObject> runNodeHarness(const QString &harness, const QStringList &arguments,
                                          int timeoutMilliseconds = 30000);
