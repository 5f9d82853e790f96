/*
 * Checks which requests the bridge lets through, how session tokens are made and compared, and the
 * exact text of the script and page it renders. The request check is driven by a table: each row's
 * header list becomes a map and goes to validateRequest together with the path. Host and Origin
 * are judged for every path, the token only under "/api/". The rendering tests fix the start and
 * end of the script and the whole page, so a change to either template has to be made here as
 * well.
 */
#include "WpsBridgeSecurity.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// Has the shape of a generated token, 32 lower-case hex digits. It ends in "f", so the row that
// puts "e" there differs in just one byte.
const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");

struct RequestCase
{
    const char *name;
    QString path;
    // A list, so that a row can give the same header twice in different spellings.
    std::vector<std::pair<QString, QString>> headers;
    bool allowed;
};

// The map's keys are case-sensitive: "Host" and "host" stay two entries, which the duplicate rows
// depend on. Two headers spelled alike would collapse into the last one.
QMap<QString, QString> headerMap(const std::vector<std::pair<QString, QString>> &headers)
{
    QMap<QString, QString> map;
    for (const auto &[name, value] : headers)
        map.insert(name, value);
    return map;
}

// These constants must stay above requestCases, which copies them while it is initialised; within
// one source file, initialisation follows the order of definition.
const QString host = QStringLiteral("Host");
const QString goodHost = QStringLiteral("127.0.0.1:18421");
const QString origin = QStringLiteral("Origin");
const QString tokenHeader = QStringLiteral("X-Quor-Bridge-Token");

const std::vector<RequestCase> requestCases = {
    // Host: exactly our loopback address and port.
    {"loopback host", "/index.html", {{host, goodHost}}, true},
    {"host padded with blanks", "/index.html", {{host, " \t127.0.0.1:18421 "}}, true},
    {"host name in any case", "/index.html", {{"hOsT", goodHost}}, true},
    {"no host", "/index.html", {}, false},
    {"host without port", "/index.html", {{host, "127.0.0.1"}}, false},
    {"localhost", "/index.html", {{host, "localhost:18421"}}, false},
    {"port mismatch", "/index.html", {{host, "127.0.0.1:18422"}}, false},
    {"port with leading zero", "/index.html", {{host, "127.0.0.1:018421"}}, false},
    {"IPv6 loopback", "/index.html", {{host, "[::1]:18421"}}, false},
    {"look-alike host", "/index.html", {{host, "127.0.0.1:18421.evil.example"}}, false},
    {"host ending in a line break", "/index.html", {{host, "127.0.0.1:18421\r"}}, false},
    {"two hosts differing in case", "/index.html", {{host, goodHost}, {"host", goodHost}}, false},
    // Origin: absent, empty, "null" or one of ours.
    {"bridge origin", "/index.html", {{host, goodHost}, {origin, "http://127.0.0.1:18421"}}, true},
    {"plain loopback origin", "/index.html", {{host, goodHost}, {origin, "http://127.0.0.1"}}, true},
    {"https loopback origin", "/index.html", {{host, goodHost}, {origin, "https://127.0.0.1:8443"}}, true},
    {"localhost origin", "/index.html", {{host, goodHost}, {origin, "http://localhost"}}, true},
    {"file origin", "/index.html", {{host, goodHost}, {origin, "file://"}}, true},
    {"null origin", "/index.html", {{host, goodHost}, {origin, "null"}}, true},
    {"empty origin", "/index.html", {{host, goodHost}, {origin, ""}}, true},
    {"https localhost origin", "/index.html", {{host, goodHost}, {origin, "https://localhost"}}, false},
    {"NULL in capitals", "/index.html", {{host, goodHost}, {origin, "NULL"}}, false},
    {"foreign origin", "/index.html", {{host, goodHost}, {origin, "https://evil.example"}}, false},
    {"look-alike loopback origin", "/index.html",
     {{host, goodHost}, {origin, "http://127.0.0.1.evil.example"}}, false},
    {"look-alike localhost origin", "/index.html",
     {{host, goodHost}, {origin, "http://localhost.evil.example:80"}}, false},
    {"longer localhost name", "/index.html", {{host, goodHost}, {origin, "http://localhostx"}}, false},
    {"empty port", "/index.html", {{host, goodHost}, {origin, "http://127.0.0.1:"}}, false},
    {"port not a number", "/index.html", {{host, goodHost}, {origin, "http://127.0.0.1:8o"}}, false},
    {"port out of range", "/index.html", {{host, goodHost}, {origin, "http://127.0.0.1:99999"}}, false},
    {"IPv6 origin", "/index.html", {{host, goodHost}, {origin, "http://[::1]:18421"}}, false},
    // Token: only under "/api/".
    {"api with token", "/api/wps-page", {{host, goodHost}, {tokenHeader, token}}, true},
    {"token header in lower case, padded", "/api/wps-page",
     {{host, goodHost}, {"x-quor-bridge-token", "  " + token + "\t"}}, true},
    {"api without token", "/api/wps-page", {{host, goodHost}}, false},
    {"token of another length", "/api/wps-page", {{host, goodHost}, {tokenHeader, token + "0"}}, false},
    {"token with one byte changed", "/api/wps-page",
     {{host, goodHost}, {tokenHeader, token.left(31) + "e"}}, false},
    {"empty token", "/api/wps-command", {{host, goodHost}, {tokenHeader, ""}}, false},
    {"two token headers", "/api/wps-page",
     {{host, goodHost}, {tokenHeader, token}, {"x-quor-bridge-token", token}}, false},
    {"token right but origin foreign", "/api/wps-page",
     {{host, goodHost}, {tokenHeader, token}, {origin, "https://evil.example"}}, false},
    {"api prefix without slash needs no token", "/apix", {{host, goodHost}}, true},
    {"query on a file path", "/index.html?x=/api/", {{host, goodHost}}, true},
};

// One const object judges all rows, so no row can depend on an earlier one.
TEST(WpsBridgeSecurityTest, RequestCheck)
{
    const WpsBridgeSecurity security(18421, token);
    for (const RequestCase &row : requestCases)
        EXPECT_EQ(security.validateRequest(row.path, headerMap(row.headers)), row.allowed) << row.name;
}

// 32 hex digits hold 128 bits, so a repeat among 200 tokens would point to a broken generator, not
// to chance.
TEST(WpsBridgeSecurityTest, FreshTokensAreSecureHex)
{
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString fresh = WpsBridgeSecurity::generateRandomToken();
        EXPECT_TRUE(hex.match(fresh).hasMatch()) << fresh.toStdString();
        seen.insert(fresh);
    }
    EXPECT_EQ(seen.size(), 200);
    // Without a token argument the constructor makes one of the same shape. A given token is kept
    // as it is, even one that is not hex.
    EXPECT_TRUE(hex.match(WpsBridgeSecurity(1).sessionToken).hasMatch());
    EXPECT_EQ(WpsBridgeSecurity(1, QStringLiteral("given")).sessionToken, QStringLiteral("given"));
}

// Text is compared byte by byte without Unicode normalisation: the single character "é" takes two
// bytes in UTF-8, while "e" with a combining accent looks the same but takes three.
TEST(WpsBridgeSecurityTest, ConstantTimeEqualComparesUtf8Bytes)
{
    const struct
    {
        QString left, right;
        bool equal;
    } rows[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"", "a", false},
        {QString::fromUtf8("é"), QString::fromUtf8("é"), true},
        {QString::fromUtf8("é"), QString::fromUtf8("e\u0301"), false},
        {QString::fromUtf8("é"), "ab", false}, // same UTF-8 length, different bytes
    };
    for (const auto &row : rows)
        EXPECT_EQ(WpsBridgeSecurity::constantTimeEqual(row.left, row.right), row.equal)
            << row.left.toStdString() << " / " << row.right.toStdString();
}

// The start is compared word for word because the guard has to be the first statement: a second
// copy must return before it sets up anything.
TEST(WpsBridgeSecurityTest, ScriptCarriesTokenAndVersionOnce)
{
    const WpsBridgeSecurity security(18421, token);
    const QString script = security.renderBridgeJs();
    EXPECT_TRUE(script.startsWith(QStringLiteral("(function () {\n"
                                                 "  if (window.__quorWpsBridgeStarted) return;\n"
                                                 "  window.__quorWpsBridgeStarted = true;\n"
                                                 "  var TOKEN = \"")
                                  + token + QStringLiteral("\";\n  var VERSION = \"4.0.0.1\";\n")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("})();")));
    EXPECT_EQ(script.count(token), 1);
    EXPECT_EQ(script.count(QStringLiteral("4.0.0.1")), 1);
    // The test token does not contain these digits, so a hit could only come from the port.
    EXPECT_FALSE(script.contains(QStringLiteral("18421"))) << "nothing written for WPS carries the port";
    // WPS's add-on host runs ES5 only.
    const QRegularExpression newerSyntax(QStringLiteral(R"(=>|\blet\s|\bconst\s|`|\bclass\s)"));
    EXPECT_FALSE(newerSyntax.match(script).hasMatch()) << newerSyntax.match(script).captured().toStdString();
}

// The script is placed in the page unescaped, so it must never contain a closing script tag, which
// would end the inline block early.
TEST(WpsBridgeSecurityTest, PageLoadsScriptAndCarriesItInline)
{
    const WpsBridgeSecurity security(18421, token);
    EXPECT_EQ(security.renderBridgeHtml(),
              QStringLiteral("<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>Quor WPS Page "
                             "Bridge v4</title><script src=\"./main.js\"></script></head>\n<body>\n<script>\n")
                  + security.renderBridgeJs() + QStringLiteral("\n</script>\n</body>\n</html>"));
}

} // namespace
