#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Runs the WPS add-on script under Node.js with a fake WPS object model, virtual timers and
// an XMLHttpRequest over real loopback HTTP (tests/data/wps-addin-harness.js describes the
// scenario format). The Qt event loop keeps running meanwhile, so a bridge served by this
// process answers. Gives one result object per scenario, or nothing when Node failed.
std::optional<QJsonArray> runWpsAddinHarness(const QString &script, const QJsonArray &scenarios,
                                             int timeoutMilliseconds = 30000);

// The requests of one result whose URL begins with `prefix`.
QJsonArray addinRequests(const QJsonObject &result, const QString &method, const QString &prefix);
