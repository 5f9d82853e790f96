// What "adb devices" prints, from whatever adb this machine has and the devices on it: the
// serials of the attached devices, in the order listed.

#include "FuzzSupport.h"
#include "Glasses/SerialLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = Fuzz::anyText(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QStringList serials = SerialLookup::deviceSerials(output);
    // One serial a listed line at most, each the start of its line, in output order.
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    FUZZ_CHECK(serials.size() <= lines.size());
    qsizetype line = 0;
    for (const QString &serial : serials) {
        FUZZ_CHECK(!serial.contains(u'\n') && !serial.contains(u'\t'));
        while (line < lines.size() && !lines[line].trimmed().startsWith(serial.trimmed()))
            ++line;
        FUZZ_CHECK(line < lines.size());
        ++line;
    }
    FUZZ_CHECK(SerialLookup::deviceSerials(output) == serials);
    return 0;
}
