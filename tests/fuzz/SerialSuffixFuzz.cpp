// What nearby devices advertise, whoever they are: the manufacturer data read for the
// glasses' serial suffix, and the advertised name read for the serial code.
// Input: the name, NUL, the manufacturer data (company identifier first, little-endian).

#include "BleProtocol.h"
#include "FuzzSupport.h"
#include "Glasses/BleCentralService.h"
#include "TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const QString name = Fuzz::anyText(input.piece('\0'));
    const QByteArray manufacturerData = input.rest();

    const QString suffix = BleCentralService::serialSuffix(manufacturerData);
    FUZZ_CHECK(BleCentralService::serialSuffix(std::nullopt).isEmpty());
    if (!suffix.isEmpty()) {
        // Only the glasses' company speaks, in UTF-8, trimmed, after the identifier.
        const quint16 company = quint16(quint8(manufacturerData[0]) | quint8(manufacturerData[1]) << 8);
        FUZZ_CHECK(manufacturerData.size() >= 6 && company == BleProtocol::manufacturerCompanyId);
        FUZZ_CHECK(TextRules::trimmed(suffix) == suffix);
        FUZZ_CHECK(manufacturerData.mid(2).contains(suffix.toUtf8()));
    }

    // The last three or four numerals of the name, else the end of the fallback.
    const QString code = BleCentralService::serialCode(name, suffix);
    const std::vector<qsizetype> bounds = TextRules::characterBoundaries(code);
    qsizetype numerals = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        numerals += TextRules::isNumericCharacter(QStringView(code).mid(bounds[i], bounds[i + 1] - bounds[i])) ? 1 : 0;
    const qsizetype characters = qsizetype(bounds.size()) - 1;
    const bool fromName = characters >= 3 && characters <= 4 && numerals == characters;
    FUZZ_CHECK(fromName || suffix.toUpper().endsWith(code));
    FUZZ_CHECK(!code.isEmpty() || suffix.isEmpty());
    return 0;
}
