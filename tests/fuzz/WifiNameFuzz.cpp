// What the system's Wi-Fi tools print: networksetup's answer on macOS, nmcli's terse
// listing here. Whatever they print, the network name read is one line of it.

#include "FuzzSupport.h"
#include "SystemWifiInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool utf8 = Fuzz::strictUtf8(output).has_value();

    // The SSID of the line marked active, its escapes undone; nothing from output that is
    // not UTF-8.
    const QString fromNmcli = SystemWifiInfo::nameFromNmcli(output);
    FUZZ_CHECK(utf8 || fromNmcli.isEmpty());
    FUZZ_CHECK(!fromNmcli.contains(u'\n'));
    if (!fromNmcli.isEmpty())
        FUZZ_CHECK(output.contains("yes:"));

    const QString fromNetworksetup = SystemWifiInfo::nameFromNetworksetup(output);
    FUZZ_CHECK(utf8 || fromNetworksetup.isEmpty());
    FUZZ_CHECK(fromNetworksetup == fromNetworksetup.trimmed());
    if (!fromNetworksetup.isEmpty())
        FUZZ_CHECK(QString::fromUtf8(output).contains(fromNetworksetup));
    return 0;
}
