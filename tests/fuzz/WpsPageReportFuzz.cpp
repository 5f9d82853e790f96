// The add-on's page report, decoded as the bridge decodes the body of "/api/wps-page".

#include "FuzzSupport.h"
#include "Wps/WpsObjectModelBridge.h"

#include <QJsonDocument>
#include <QJsonObject>

// Rejected input ends the run at once. An accepted payload has its ranges checked, then is written
// back as JSON and decoded a second time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using Payload = WpsObjectModelBridge::WpsPagePayload;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Payload> payload = Payload::decode(body);
    if (!payload)
        return 0;
    FUZZ_CHECK(0 <= payload->current && payload->current <= 65535);
    FUZZ_CHECK(0 <= payload->total && payload->total <= 65535);
    FUZZ_CHECK(!payload->commandSequence || *payload->commandSequence >= 0);
    // The same values written by the add-on read the same.
    QJsonObject again{{QStringLiteral("current"), payload->current},
                      {QStringLiteral("total"), payload->total},
                      {QStringLiteral("mode"), payload->mode},
                      {QStringLiteral("blank"), payload->blank},
                      {QStringLiteral("file"), payload->file}};
    // Added only when present, so a report without a sequence has to come back without one, not
    // with 0.
    if (payload->commandSequence)
        again.insert(QStringLiteral("commandSequence"), *payload->commandSequence);
    // A second decode that is refused gives an empty optional, which differs from the filled
    // payload, so refusal fails this check just as a changed value does.
    FUZZ_CHECK(Payload::decode(QJsonDocument(again).toJson(QJsonDocument::Compact)) == payload);
    return 0;
}
