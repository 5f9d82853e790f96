#pragma once

#include "ProgramPaths.h"
#include "WifiInfo.h"

#include <QByteArray>

// Asks the system's own tool: networksetup where it exists (macOS), else NetworkManager's
// nmcli; with neither, the name is not available ("").
class SystemWifiInfo final : public WifiInfo
{
public:
    explicit SystemWifiInfo(ProgramPaths paths = ProgramPaths::standard(), double timeout = 2.0);

    QString currentNetworkName() override;

    // What follows "Current Wi-Fi Network: " in networksetup's answer, trimmed; "" when the
    // marker is missing or the output is not UTF-8.
    static QString nameFromNetworksetup(const QByteArray &output);
    // The SSID of the line nmcli marks active in its terse "ACTIVE:SSID" listing.
    static QString nameFromNmcli(const QByteArray &output);

private:
    ProgramPaths paths_;
    double timeout_;
};
