#pragma once

#include "ProcessRunner.h"
#include "ProgramPaths.h"
#include "WifiInfo.h"

#include <QByteArray>
#include <memory>

// Asks the system's own tool: networksetup where it exists (macOS), else NetworkManager's
// nmcli; with neither, the name is not available ("").
class SystemWifiInfo final : public WifiInfo
{
public:
    // `timeout`: seconds before the tool is ended; the name is read once, at launch, and
    // gets as long as the Parts give any one-off system query (the window list's 2 seconds).
    explicit SystemWifiInfo(ProgramPaths paths = ProgramPaths::standard(), double timeout = 2.0);

    QString currentNetworkName() override;
    // Ends a tool under way, on any thread, and refuses later runs: the application is ending.
    void stop();

    // What follows "Current Wi-Fi Network: " in networksetup's answer, trimmed; "" when the
    // marker is missing or the output is not UTF-8.
    static QString nameFromNetworksetup(const QByteArray &output);
    // The SSID of the line nmcli marks active in its terse "ACTIVE:SSID" listing.
    static QString nameFromNmcli(const QByteArray &output);

private:
    ProgramPaths paths_;
    double timeout_;
    const std::shared_ptr<ProcessCancellation> processes_ = std::make_shared<ProcessCancellation>();
};
