// Version comparison as the update center orders the manifest's versions against the ones
// in use: three versions, one a line, compared every way.

#include "FuzzSupport.h"
#include "Updates/UpdateCenter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    QString versions[3];
    for (QString &version : versions)
        version = Fuzz::anyText(input.piece('\n'));
    const auto compare = [&](int a, int b) { return UpdateCenter::compare(versions[a], versions[b]); };
    for (int a = 0; a < 3; ++a) {
        FUZZ_CHECK(compare(a, a) == 0);
        for (int b = 0; b < 3; ++b) {
            FUZZ_CHECK(compare(a, b) == -1 || compare(a, b) == 0 || compare(a, b) == 1);
            FUZZ_CHECK(compare(a, b) == -compare(b, a));
            // An order: what is not older than a version not older than a third is not older
            // than that third, and equal to it when both steps are.
            for (int c = 0; c < 3; ++c) {
                if (compare(a, b) >= 0 && compare(b, c) >= 0)
                    FUZZ_CHECK(compare(a, c) == std::max(compare(a, b), compare(b, c)));
            }
        }
    }
    return 0;
}
