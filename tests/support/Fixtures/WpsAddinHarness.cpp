/*
 * Hands a script and its scenarios to the Node harness as files and unpacks the results it prints.
 * addinRequests then filters the requests recorded in one of those results.
 */
#include "WpsAddinHarness.h"

#include "NodeHarness.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

std::optional<QJsonArray> runWpsAddinHarness(const QString &script, const QJsonArray &scenarios,
                                             int timeoutMilliseconds)
{
    // Node reads both files from this folder, which is deleted on return, so it has to live until
    // the run is over.
    QTemporaryDir folder;
    const QString scriptPath = folder.filePath(QStringLiteral("main.js"));
    const QString scenarioPath = folder.filePath(QStringLiteral("scenarios.json"));
    QFile scriptFile(scriptPath);
    QFile scenarioFile(scenarioPath);
    if (!scriptFile.open(QIODevice::WriteOnly) || !scenarioFile.open(QIODevice::WriteOnly))
        return std::nullopt;
    scriptFile.write(script.toUtf8());
    // Closing flushes the content to disk before Node starts reading.
    scriptFile.close();
    scenarioFile.write(QJsonDocument(QJsonObject{{QStringLiteral("scenarios"), scenarios}}).toJson());
    scenarioFile.close();

    const auto output = runNodeHarness(QStringLiteral("wps-addin-harness.js"), {scriptPath, scenarioPath},
                                       timeoutMilliseconds);
    if (!output)
        return std::nullopt;
    // Output without a results array gives an empty array; nullopt stands only for a failed run or
    // files that could not be opened.
    return output->value(QStringLiteral("results")).toArray();
}

QJsonArray addinRequests(const QJsonObject &result, const QString &method, const QString &prefix)
{
    QJsonArray matching;
    for (const QJsonValue &request : result.value(QStringLiteral("requests")).toArray()) {
        const QJsonObject entry = request.toObject();
        // The method must match exactly, case included; an empty prefix lets every URL through.
        // Matches keep their recorded order.
        if (entry.value(QStringLiteral("method")).toString() == method
            && entry.value(QStringLiteral("url")).toString().startsWith(prefix))
            matching.append(entry);
    }
    return matching;
}
