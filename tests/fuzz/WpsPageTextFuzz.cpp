// Text read from WPS's window by text recognition: whatever the screen showed, the page
// counter read from it is a page of the deck it counts.

#include "FuzzSupport.h"
#include "Wps/WpsPageVision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = Fuzz::anyText(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const std::optional<WpsPageVision::Reading> reading = WpsPageVision::parse(text);
    FUZZ_CHECK(WpsPageVision::parse(text) == reading);
    if (reading)
        FUZZ_CHECK(reading->page > 0 && reading->total >= reading->page);
    return 0;
}
