#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

// The environment for a real quor-ppt started by a test or a benchmark: headless, in a home
// of its own, its relay and update traffic sent through a proxy on loopback at `proxyPort`,
// so nothing leaves the machine.
inline QProcessEnvironment isolatedAppEnvironment(const QTemporaryDir &home, quint16 proxyPort)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    environment.remove(QStringLiteral("QUOR_GOTO_SELFTEST"));
    for (const QString &name : {QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY")})
        environment.insert(name, QStringLiteral("http://127.0.0.1:%1").arg(proxyPort));
    for (const QString &name : {QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY")})
        environment.remove(name);
    return environment;
}
