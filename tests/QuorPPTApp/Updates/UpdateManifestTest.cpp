#include "Updates/UpdateCenter.h"
#include "Updates/UpdateManifest.h"

#include <gtest/gtest.h>

TEST(UpdateManifest, DecodesWellFormedManifestsAndRefusesAnyMalformedMember)
{
    const UpdateEntry full{QStringLiteral("4.2.0"), 42, QStringLiteral("https://h/g.apk"), QStringLiteral("ab"), 9};
    const UpdateEntry bare{QStringLiteral("1.0"), std::nullopt, QStringLiteral("u"), std::nullopt, std::nullopt};
    struct Row
    {
        QByteArray json;
        std::optional<UpdateManifest> manifest;
    };
    const Row rows[] = {
        {R"({"mac":{"version":"4.2.0","build":42,"url":"https://h/g.apk","sha256":"ab","size":9},
             "glasses":{"version":"1.0","url":"u"},"updated":"2025-01-02","other":[1,2]})",
         UpdateManifest{full, bare, QStringLiteral("2025-01-02")}},
        {"{}", UpdateManifest{}},
        // Null is absence for every member that may be absent.
        {R"({"mac":null,"glasses":{"version":"1.0","url":"u","build":null,"sha256":null,"size":null},"updated":null})",
         UpdateManifest{std::nullopt, bare, std::nullopt}},
        // Whole numbers written as 12.0 or 1e3 are integers; 64 bits are kept exactly.
        {R"({"glasses":{"version":"1.0","url":"u","build":12.0,"size":1e3}})",
         UpdateManifest{std::nullopt, UpdateEntry{bare.version, 12, bare.url, std::nullopt, 1000}, std::nullopt}},
        {R"({"glasses":{"version":"1.0","url":"u","size":9007199254740993}})",
         UpdateManifest{std::nullopt, UpdateEntry{bare.version, std::nullopt, bare.url, std::nullopt, 9007199254740993},
                        std::nullopt}},
        // A required member missing or null, or any member of the wrong type: unreadable.
        {R"({"mac":{"version":"1.0"},"glasses":{"version":"1.0","url":"u"}})", std::nullopt},
        {R"({"glasses":{"version":null,"url":"u"}})", std::nullopt},
        {R"({"glasses":{"version":1.0,"url":"u"}})", std::nullopt},
        {R"({"glasses":{"version":"1.0","url":"u","build":"12"}})", std::nullopt},
        {R"({"glasses":{"version":"1.0","url":"u","build":1.5}})", std::nullopt},
        {R"({"glasses":{"version":"1.0","url":"u","build":true}})", std::nullopt},
        {R"({"glasses":{"version":"1.0","url":"u","size":9223372036854775808}})", std::nullopt},
        {R"({"glasses":{"version":"1.0","url":"u","sha256":7}})", std::nullopt},
        {R"({"glasses":"1.0"})", std::nullopt},
        {R"({"updated":20250102})", std::nullopt},
        // No JSON object at all.
        {"[]", std::nullopt},
        {"\"x\"", std::nullopt},
        {"", std::nullopt},
        {"<html>404</html>", std::nullopt},
        {R"({"mac":{"version":"1.0","url":"u"})", std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(UpdateManifest::decode(row.json), row.manifest) << row.json.toStdString();
}

TEST(UpdateCenter, ComparesDottedVersionsPieceByPiece)
{
    struct Row
    {
        QString a;
        QString b;
        int order;
    };
    const Row rows[] = {
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0", 0},
        {"2", "10", -1},
        {"1.a", "1.0", 0},    // a piece that is no number counts as 0
        {"1..2", "1.2", 0},   // empty pieces are dropped
        {"", "0", 0},
        {"4.1.10", "4.1.10", 0},
        {"4.1.11", "4.1.10", 1},
        {"4.1.10", "4.1.10.1", -1},
        {"+3", "3", 0},        // one leading sign is part of the number
        {"1.-1", "1", -1},
        {"1.+-1", "1", 0},
        {"1.2 ", "1.2", -1},   // "2 " is no number
        {"99999999999999999999", "0", 0}, // past 64 bits: no number
        {"9223372036854775807", "9223372036854775806", 1},
        {"2.\u03013", "2", -1}, // a dot carrying a combining mark separates nothing
        {"1.\u0662", "1.0", 0}, // only ASCII digits
    };
    for (const Row &row : rows) {
        EXPECT_EQ(UpdateCenter::compare(row.a, row.b), row.order) << row.a.toStdString() << " vs " << row.b.toStdString();
        EXPECT_EQ(UpdateCenter::compare(row.b, row.a), -row.order) << row.b.toStdString() << " vs " << row.a.toStdString();
    }
}

TEST(UpdateCenter, ShownErrorTextsCarryNoCredentialOfTheLinks)
{
    const QUrl link(QStringLiteral("https://user:secret@cdn.example/ppt/g.apk?token=abc#frag"));
    const QString shown = UpdateCenter::withoutCredentials(
        QStringLiteral("Error transferring ") + link.toString() + QStringLiteral(" - server replied: Gone; ") +
            link.toString(QUrl::FullyEncoded),
        {link});
    EXPECT_EQ(shown, "Error transferring https://cdn.example/ppt/g.apk - server replied: Gone; https://cdn.example/ppt/g.apk");
    EXPECT_EQ(UpdateCenter::withoutCredentials(QStringLiteral("Connection refused"), {link, QUrl()}), "Connection refused");
}
