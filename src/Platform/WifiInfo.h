#pragma once

#include <QString>

// The name of the Wi-Fi network the machine is on.
class WifiInfo
{
public:
    virtual ~WifiInfo() = default;

    // The network name, "" when there is none or it cannot be found. May wait for a child
    // process up to its timeout: call it off the main thread.
    virtual QString currentNetworkName() = 0;
};
