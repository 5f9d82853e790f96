/*
 * Runs a script in a Node process against JSON scenarios and picks requests out of the results.
 * Script and scenarios travel as files in a temporary folder, and the answer comes back as JSON on
 * standard output.
 */
#include "WpsAddinHarness.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtDebug>

std::optional<QJsonArray> runWpsAddinHarness(const QString &script, const QJsonArray &scenarios,
                                             int timeoutMilliseconds)
{
    QTemporaryDir folder;
    const QString scriptPath = folder.filePath(QStringLiteral("main.js"));
    const QString scenarioPath = folder.filePath(QStringLiteral("scenarios.json"));
    QFile scriptFile(scriptPath);
    QFile scenarioFile(scenarioPath);
    if (!scriptFile.open(QIODevice::WriteOnly) || !scenarioFile.open(QIODevice::WriteOnly))
        return std::nullopt;
    scriptFile.write(script.toUtf8());
    // Closing flushes the file, so node reads the whole script.
    scriptFile.close();
    scenarioFile.write(QJsonDocument(QJsonObject{{QStringLiteral("scenarios"), scenarios}}).toJson());
    scenarioFile.close();

    QProcess node;
    node.start(QStringLiteral(QUOR_NODE_PROGRAM),
               {QStringLiteral(QUOR_TEST_DATA_DIR "/wps-addin-harness.js"), scriptPath, scenarioPath});
    bool finished = false;
    QObject::connect(&node, &QProcess::finished, [&finished] { finished = true; });
    // Waiting this way keeps processing events, which lets the finished signal arrive and set the
    // flag.
    if (!QTest::qWaitFor([&] { return finished; }, timeoutMilliseconds)) {
        node.kill();
        // Waits for the killed process to end before its folder is removed.
        node.waitForFinished();
        qWarning() << "node timed out";
        return std::nullopt;
    }
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        qWarning().noquote() << "node failed:" << node.readAllStandardError();
        return std::nullopt;
    }
    const QJsonDocument output = QJsonDocument::fromJson(node.readAllStandardOutput());
    // Output that is not JSON, or has no results, gives an empty array; nullopt is kept for a run
    // that failed.
    return output.object().value(QStringLiteral("results")).toArray();
}

// Keeps the requests in their recorded order; an empty prefix matches every URL, and the method
// must match in case too.
QJsonArray addinRequests(const QJsonObject &result, const QString &method, const QString &prefix)
{
    QJsonArray matching;
    for (const QJsonValue &request : result.value(QStringLiteral("requests")).toArray()) {
        const QJsonObject entry = request.toObject();
        if (entry.value(QStringLiteral("method")).toString() == method
            && entry.value(QStringLiteral("url")).toString().startsWith(prefix))
            matching.append(entry);
    }
    return matching;
}
