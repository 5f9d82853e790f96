// The update server's manifest, decoded as a check reads it.

#include "FuzzSupport.h"
#include "Updates/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject written(const UpdateEntry &entry)
{
    QJsonObject object{{QStringLiteral("version"), entry.version}, {QStringLiteral("url"), entry.url}};
    if (entry.build)
        object.insert(QStringLiteral("build"), *entry.build);
    if (entry.sha256)
        object.insert(QStringLiteral("sha256"), *entry.sha256);
    if (entry.size)
        object.insert(QStringLiteral("size"), *entry.size);
    return object;
}

// The manifest as a server would write what was read.
QByteArray written(const UpdateManifest &manifest)
{
    QJsonObject object;
    if (manifest.mac)
        object.insert(QStringLiteral("mac"), written(*manifest.mac));
    if (manifest.glasses)
        object.insert(QStringLiteral("glasses"), written(*manifest.glasses));
    if (manifest.updated)
        object.insert(QStringLiteral("updated"), *manifest.updated);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<UpdateManifest> manifest = UpdateManifest::decode(json);
    if (!manifest)
        return 0;
    // Read, written and read again, a manifest says the same.
    const QByteArray again = written(*manifest);
    FUZZ_CHECK(UpdateManifest::decode(again) == manifest);
    FUZZ_CHECK(written(*UpdateManifest::decode(again)) == again);
    return 0;
}
