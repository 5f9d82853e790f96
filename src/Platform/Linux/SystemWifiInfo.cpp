/*
 * Finds the current Wi-Fi name by running one command-line tool and parsing what it prints. The
 * first tool found decides the answer: if networksetup is there but fails, nmcli is not tried.
 * Each failure ends in an empty string, and both runs share the cancellation object that stop
 * triggers.
 */
#include "SystemWifiInfo.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <optional>

namespace {

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless decoding makes a sequence cut off at the end an error instead of holding it back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isExecutable(const QString &path)
{
    // Directories can carry the execute permission too, so the path must also be a regular file.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// A small answer is all either tool gives; more is not a network name.
constexpr qint64 outputCap = 64 * 1024;

} // namespace

SystemWifiInfo::SystemWifiInfo(ProgramPaths paths, double timeout)
    : paths_(std::move(paths)), timeout_(timeout)
{
}

void SystemWifiInfo::stop()
{
    processes_->cancel();
}

QString SystemWifiInfo::currentNetworkName()
{
    ProcessOptions options;
    options.timeout = timeout_;
    options.cancellation = processes_;
    options.outputCap = outputCap;
    if (isExecutable(paths_.networksetup)) {
        const ProcessResult result = ProcessRunner::run(
            paths_.networksetup, {QStringLiteral("-getairportnetwork"), QStringLiteral("en0")}, options);
        // The exit status is not looked at here; the marker in the text decides. Capped output is
        // refused because the name could be cut short.
        if (!result.started || result.timedOut || result.capped)
            return {};
        return nameFromNetworksetup(result.standardOutput);
    }
    if (isExecutable(paths_.nmcli)) {
        // "--rescan no" lists the networks already known, as a fresh scan could use up the
        // timeout.
        const ProcessResult result = ProcessRunner::run(
            paths_.nmcli,
            {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("ACTIVE,SSID"),
             QStringLiteral("device"), QStringLiteral("wifi"), QStringLiteral("list"),
             QStringLiteral("--rescan"), QStringLiteral("no")},
            options);
        if (!result.succeeded())
            return {};
        return nameFromNmcli(result.standardOutput);
    }
    return {};
}

QString SystemWifiInfo::nameFromNetworksetup(const QByteArray &output)
{
    const auto text = strictUtf8(output);
    if (!text)
        return {};
    static const QString marker = QStringLiteral("Current Wi-Fi Network: ");
    const qsizetype at = text->indexOf(marker);
    if (at < 0)
        return {};
    // Everything after the marker is taken, so "Current Wi-Fi Network: Cafe" and a newline give
    // "Cafe".
    return text->mid(at + marker.size()).trimmed();
}

QString SystemWifiInfo::nameFromNmcli(const QByteArray &output)
{
    const auto text = strictUtf8(output);
    if (!text)
        return {};
    static const QString active = QStringLiteral("yes:");
    for (const QString &line : text->split(QLatin1Char('\n'))) {
        if (!line.startsWith(active))
            continue;
        // Terse mode escapes ':' and '\' in values with a backslash.
        QString name;
        const QString escaped = line.mid(active.size()).trimmed();
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            // The character after a backslash is taken as it is, so "Lab\:2" becomes "Lab:2"; a
            // lone backslash at the end is kept.
            if (escaped[i] == QLatin1Char('\\') && i + 1 < escaped.size())
                ++i;
            name += escaped[i];
        }
        return name;
    }
    return {};
}
