/*
 * Starts Node.js as a child process and spins the Qt event loop until it exits, then turns its
 * standard output into a JSON object.
 */
#include "NodeHarness.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QtDebug>

std::optional<QJsonObject> runNodeHarness(const QString &harness, const QStringList &arguments,
                                          int timeoutMilliseconds)
{
    QProcess node;
    const QString script = QDir::isAbsolutePath(harness) ? harness : QStringLiteral(QUOR_TEST_DATA_DIR "/") + harness;
    node.start(QStringLiteral(QUOR_NODE_PROGRAM), QStringList{script} + arguments);
    bool finished = false;
    QObject::connect(&node, &QProcess::finished, [&finished] { finished = true; });
    // Blocking in waitForFinished here instead would stop the event loop, and servers of this
    // process could not answer the script.
    if (!QTest::qWaitFor([&] { return finished; }, timeoutMilliseconds)) {
        node.kill();
        node.waitForFinished();
        qWarning() << "node timed out";
        return std::nullopt;
    }
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        qWarning().noquote() << "node failed:" << node.readAllStandardError();
        return std::nullopt;
    }
    // Output that is not a JSON object gives an empty object, not nullopt.
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}
