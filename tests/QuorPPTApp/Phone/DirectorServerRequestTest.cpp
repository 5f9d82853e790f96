/*
 * Feeds literal bytes, hand-built requests and interface lists straight to DirectorServer's static
 * functions, so no server is started and no test leans on another. The reader tests pass raw bytes
 * through read() and either flatten the result with outcome() for a table or take the
 * DirectorRequest out of the variant to compare its fields. The check tests skip the reader and
 * fill in headers themselves, which works because they write the names in lower case, as the
 * reader leaves them. The remaining tests pin payload decoding, cue cleaning and the choice of a
 * LAN address.
 */
#include "Phone/DirectorServer.h"

#include <gtest/gtest.h>

// The phone console's pure halves: the strict request reader and the checks over what it
// read, each fed adversarial input directly.
namespace {

using ReadResult = DirectorServer::ReadResult;

// Holds code and reason together, because outcome() hands back the whole status text of a Reply.
const QByteArray bad = "400 Bad Request";

// Flattens the three possible results into one comparable value, so a single table column can
// expect waiting, a refusal or success. The contents of an accepted request are dropped here; a
// test that needs them uses std::get on the result instead.
QByteArray outcome(const ReadResult &result)
{
    if (std::holds_alternative<DirectorServer::ReadMore>(result))
        return "read more";
    if (const auto *reply = std::get_if<DirectorServer::Reply>(&result))
        return reply->status;
    return "request";
}

// A head of exactly `length` bytes: the request line and one padding header.
QByteArray headOf(qsizetype length)
{
    // These fixed bytes number 23, so a length below 23 cannot be met. The blank line is left out:
    // callers append it, and the 4096-byte row therefore shows that the limit does not count the
    // terminator.
    QByteArray head = "GET / HTTP/1.1\r\nX-Pad: ";
    // For 4096 this adds 4096 - 23 = 4073 letters.
    head += QByteArray(length - head.size(), 'a');
    return head;
}

// Inserts names exactly as given, so callers must write them in lower case to be found by the
// checks. Method, path and body keep their defaults.
DirectorRequest requestWith(std::initializer_list<std::pair<QString, QString>> headers)
{
    DirectorRequest request;
    for (const auto &[name, value] : headers)
        request.headers.insert(name, value);
    return request;
}

TEST(DirectorServerReader, TakesOneRequestExactlyAsSent)
{
    // Exactly 17 bytes, matching the Content-Length below; changing the text means changing that
    // number too.
    const QByteArray body = R"({"action":"next"})";
    // Packs the tolerated oddities into one request: runs of spaces between the pieces of the
    // request line, and a tab before and a space after the Host value. Both are expected to
    // vanish, while the query stays part of the path.
    const QByteArray bytes = "POST   /api/nav?x=1  HTTP/1.1\r\nHost:\t192.168.1.20:5000 \r\nX-Quor-Director: abc\r\n"
                             "Content-Length: 17\r\nHost :spoof\r\n\r\n" + body;
    const auto request = std::get<DirectorRequest>(DirectorServer::read(bytes, false));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/nav?x=1");
    EXPECT_EQ(request.body, body);
    // Names lowercased but not trimmed: "Host :" is another header than "Host:".
    const QMap<QString, QString> headers{{"host", "192.168.1.20:5000"}, {"x-quor-director", "abc"},
                                         {"content-length", "17"}, {"host ", "spoof"}};
    EXPECT_EQ(request.headers, headers);
    // The method keeps its letter case, and a peer that has finished sending does no harm once the
    // request is complete.
    EXPECT_EQ(std::get<DirectorRequest>(DirectorServer::read("get / HTTP/1.1\r\n\r\n", true)).method, "get");
}

TEST(DirectorServerReader, RefusesWhatIsNotOneStrictRequest)
{
    // Ends after a header line's CRLF, so a row can append further headers, or a bare CRLF to
    // close the head.
    const QByteArray get = "GET / HTTP/1.1\r\nHost: h\r\n";
    // The limits come in pairs, one row on the last accepted size and one just past it. The row
    // over 8192 bytes holds 25 + 2 + 8190 = 8217 and declares no length; its 413 instead of 400
    // shows that total size is judged before the body rules. A declared body of 513 bytes stays
    // below that total and gets 400.
    const struct
    {
        const char *what;
        QByteArray bytes;
        // Decides what an incomplete request means: while the peer may still send, the reader asks
        // for more; once it has finished, the same bytes are refused.
        bool peerFinished;
        QByteArray expected;
    } rows[] = {
        {"a head still coming", "GET / HTTP/1.1\r\nHo", false, "read more"},
        {"a head cut by the peer's end", "GET / HTTP/1.1\r\nHo", true, bad},
        {"nothing at all, then the end", "", true, bad},
        {"a head of 4096 bytes", headOf(4096) + "\r\n\r\n", false, "request"},
        {"a head of 4097 bytes", headOf(4097) + "\r\n\r\n", false, bad},
        {"4096 bytes without a blank line", headOf(4096), false, "read more"},
        {"4097 bytes without a blank line", headOf(4097), false, bad},
        {"more than 8192 bytes, whatever they hold", get + "\r\n" + QByteArray(8190, 'x'), false,
         "413 Payload Too Large"},
        {"a declared body of 512 bytes", get + "Content-Length: 512\r\n\r\n" + QByteArray(512, 'x'), false, "request"},
        {"a declared body of 513 bytes", get + "Content-Length: 513\r\n\r\n" + QByteArray(513, 'x'), false, bad},
        {"a negative length", get + "Content-Length: -1\r\n\r\n", false, bad},
        {"a length that is no number", get + "Content-Length: 1e2\r\n\r\n", false, bad},
        {"an empty length", get + "Content-Length:\r\n\r\n", false, bad},
        {"body bytes without a length", get + "\r\n{}", false, bad},
        {"a body still coming", get + "Content-Length: 4\r\n\r\n{}", false, "read more"},
        {"a body cut by the peer's end", get + "Content-Length: 4\r\n\r\n{}", true, bad},
        {"more body than declared", get + "Content-Length: 1\r\n\r\n{}", false, bad},
        {"a transfer encoding of any kind", get + "Transfer-Encoding: identity\r\n\r\n", false, bad},
        {"a header line without a colon", get + "Origin\r\n\r\n", false, bad},
        {"one name twice in two letter cases", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", false, bad},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", false, bad},
        {"a version in lower case", "GET / http/1.1\r\n\r\n", false, bad},
        {"a request line of two pieces", "GET HTTP/1.1\r\n\r\n", false, bad},
        {"a request line of four pieces", "GET / x HTTP/1.1\r\n\r\n", false, bad},
        {"a byte above 0x7F in the head", "GET /\xC3\xA9 HTTP/1.1\r\n\r\n", false, bad},
        {"a byte above 0x7F in the body only", get + "Content-Length: 2\r\n\r\n\xC3\xA9", false, "request"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(outcome(DirectorServer::read(row.bytes, row.peerFinished)), row.expected) << row.what;
}

// A Reply given nothing but a status falls back to JSON and the two-byte body {}. Comparing the
// whole byte string pins the order and spelling of the headers as well as their presence.
TEST(DirectorServerReader, RepliesCarryTheSecurityBlock)
{
    EXPECT_EQ(DirectorServer::replyBytes({"404 Not Found"}),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\nReferrer-Policy: no-referrer\r\n"
              "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: default-src 'none'; script-src "
              "'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
              "base-uri 'none'; form-action 'none'\r\n\r\n{}");
}

// Both headers must match as whole strings. The rows try near misses on each side: a missing port,
// a longer last octet, a suffix after the port, another scheme and a trailing slash. A missing
// Origin passes, but one that is present and empty does not.
TEST(DirectorServerChecks, HostAndOriginNameThePublishedAddressExactly)
{
    const QString host = "192.168.1.20:5000";
    const struct
    {
        // An empty optional means the header is absent, which is a different case from a header
        // with an empty value.
        std::optional<QString> host;
        std::optional<QString> origin;
        bool passes;
    } rows[] = {
        {"192.168.1.20:5000", std::nullopt, true},
        {"192.168.1.20:5000", "http://192.168.1.20:5000", true},
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, false},
        {"192.168.1.20", std::nullopt, false},
        {"127.0.0.1:5000", std::nullopt, false},
        {"localhost:5000", std::nullopt, false},
        {"[::1]:5000", std::nullopt, false},
        {"192.168.1.20:5001", std::nullopt, false},
        {"192.168.1.200:5000", std::nullopt, false},
        {"192.168.1.20:5000.evil.example", std::nullopt, false},
        {"192.168.1.20:5000", "null", false},
        {"192.168.1.20:5000", "", false},
        {"192.168.1.20:5000", "https://192.168.1.20:5000", false},
        {"192.168.1.20:5000", "http://192.168.1.20:5000/", false},
        {"192.168.1.20:5000", "http://192.168.1.20", false},
        {"192.168.1.20:5000", "http://192.168.1.20:5000.evil.example", false},
        {"192.168.1.20:5000", "http://evil.example", false},
    };
    for (const auto &row : rows) {
        DirectorRequest request;
        // Leaves the header out of the map altogether when the row has none.
        if (row.host)
            request.headers.insert("host", *row.host);
        if (row.origin)
            request.headers.insert("origin", *row.origin);
        EXPECT_EQ(DirectorServer::isFromPublishedAddress(request, host), row.passes)
            << row.host.value_or("(none)").toStdString() << " " << row.origin.value_or("(none)").toStdString();
    }
    // A stopped server has no address: nothing passes.
    EXPECT_FALSE(DirectorServer::isFromPublishedAddress(requestWith({{"host", ""}}), ""));
}

// The token must match in full and in letter case: 31 or 33 characters fail, and so does a change
// in the last character alone. The page check is separate and looks at the form of a POST, not at
// its token.
TEST(DirectorServerChecks, TokenAndPagePost)
{
    const QString token = "0123456789abcdef0123456789abcdef";
    const struct
    {
        std::optional<QString> carried;
        bool passes;
    } tokens[] = {
        {token, true},
        {std::nullopt, false},
        {"", false},
        {token.toUpper(), false},
        {token.left(31), false},
        {token + "0", false},
        {"0123456789abcdef0123456789abcdeg", false},
    };
    for (const auto &row : tokens) {
        DirectorRequest request;
        if (row.carried)
            request.headers.insert("x-quor-director", *row.carried);
        EXPECT_EQ(DirectorServer::carriesToken(request, token), row.passes) << row.carried.value_or("(none)").toStdString();
    }
    // An empty expected token must match nothing, or an empty header would pass whenever no token
    // is set.
    EXPECT_FALSE(DirectorServer::carriesToken(requestWith({{"x-quor-director", ""}}), ""));

    const QString origin = "http://192.168.1.20:5000";
    // No published address is passed in, so isPagePost can require an Origin but not compare it;
    // the comparison belongs to isFromPublishedAddress.
    EXPECT_TRUE(DirectorServer::isPagePost(requestWith({{"origin", origin}, {"content-type", "application/json"}})));
    EXPECT_TRUE(DirectorServer::isPagePost(requestWith({{"origin", origin}, {"content-type", "Application/JSON"}})));
    EXPECT_FALSE(DirectorServer::isPagePost(requestWith({{"content-type", "application/json"}})));
    EXPECT_FALSE(DirectorServer::isPagePost(requestWith({{"origin", origin}})));
    // Letter case in the media type is forgiven, but a parameter after it is not.
    EXPECT_FALSE(DirectorServer::isPagePost(
        requestWith({{"origin", origin}, {"content-type", "application/json; charset=utf-8"}})));
    EXPECT_FALSE(DirectorServer::isPagePost(requestWith({{"origin", origin}, {"content-type", "text/plain"}})));
}

// Decoding checks shape and type, not meaning: unknown keys are ignored, "Blank" keeps its capital
// and -7 is let through. Lowercasing and range checks come later, in the routes.
TEST(DirectorServerPayloads, DecodeStrictly)
{
    using Control = DirectorServer::ControlPayload;
    const struct
    {
        QByteArray json;
        // No kind here means that decode() must return nothing.
        std::optional<QString> kind;
        // A null value and a missing one both decode to no value. A number must be whole and fit
        // the integer type: 2.0 becomes 2, while 1.5 and 1e300 make the whole payload fail.
        std::optional<qint64> value;
    } controls[] = {
        {R"({"kind":"Blank"})", "Blank", std::nullopt},
        {R"({"kind":"volume","value":40,"extra":[1]})", "volume", 40},
        {R"({"kind":"font","value":null})", "font", std::nullopt},
        {R"({"kind":"font","value":2.0})", "font", 2},
        {R"({"kind":"font","value":-7})", "font", -7},
        {R"({"kind":"font","value":1.5})", std::nullopt, std::nullopt},
        {R"({"kind":"font","value":"3"})", std::nullopt, std::nullopt},
        {R"({"kind":"font","value":true})", std::nullopt, std::nullopt},
        {R"({"kind":"font","value":1e300})", std::nullopt, std::nullopt},
        {R"({"kind":null})", std::nullopt, std::nullopt},
        {R"({"kind":3})", std::nullopt, std::nullopt},
        {R"({"value":3})", std::nullopt, std::nullopt},
        {R"(["kind"])", std::nullopt, std::nullopt},
        {R"({"kind":"blank"} x)", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &row : controls) {
        const auto payload = Control::decode(row.json);
        // Ends the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(payload.has_value(), row.kind.has_value()) << row.json.constData();
        if (payload) {
            EXPECT_EQ(payload->kind, *row.kind);
            EXPECT_EQ(payload->value, row.value) << row.json.constData();
        }
    }

    const auto jump = DirectorServer::NavPayload::decode(R"({"action":"goto","page":12})");
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->action, "goto");
    EXPECT_EQ(jump->page, 12);
    // A number inside a string is not converted, and the next line shows that action cannot be
    // left out.
    EXPECT_FALSE(DirectorServer::NavPayload::decode(R"({"action":"goto","page":"12"})"));
    EXPECT_FALSE(DirectorServer::NavPayload::decode(R"({"page":12})"));
    EXPECT_EQ(DirectorServer::CuePayload::decode(R"({"text":"语速放慢"})")->text, "语速放慢");
    // Text is required, so null is refused here, unlike the optional value of a control.
    EXPECT_FALSE(DirectorServer::CuePayload::decode(R"({"text":null})"));
    EXPECT_FALSE(DirectorServer::CuePayload::decode(R"({"text":["a"]})"));
}

TEST(DirectorServerPayloads, CueCleaning)
{
    // A run of line breaks becomes one space and the outer white space goes, including the
    // ideographic space U+3000. So "a\n\nb\rc" gives "a b c", and a text of nothing but breaks
    // ends up empty, which the cue route treats as a withdrawal.
    const std::pair<QString, QString> rows[] = {
        {"语速\r\n\r\n放慢", "语速 放慢"},
        {"a\n\nb\rc", "a b c"},
        {" \n 再讲一页 \r ", "再讲一页"},
        {QString::fromUtf16(u"\u3000总结\t"), "总结"},
        {"\r\n", ""},
    };
    for (const auto &[text, cleaned] : rows)
        EXPECT_EQ(DirectorServer::cleanedCue(text), cleaned);
}

TEST(DirectorServerLanAddress, PrivateIPv4OnAnUpLanInterfaceFirstByName)
{
    using List = QList<InterfaceAddress>;
    // The values are name, IPv4 flag and address, followed by the up and loopback flags; leaving
    // out the last two describes a usable interface.
    const InterfaceAddress en0{"en0", true, "192.168.1.20"};
    const InterfaceAddress bridge{"bridge100", true, "192.168.64.1"};
    // Its address is private, so the false up flag is what rules it out.
    const InterfaceAddress down{"en1", true, "10.0.0.5", false, false};
    // The 172 rows bracket the private range: 172.16 and 172.31 pass, 172.15 and 172.32 do not.
    // The utun3 and docker0 rows hold private addresses too, so there it is the interface name
    // that excludes them.
    const struct
    {
        List interfaces;
        std::optional<QString> address;
    } rows[] = {
        {{en0, bridge}, "192.168.64.1"}, // "bridge…" sorts before "en…"
        {{en0, {"en0", true, "10.1.2.3"}}, "192.168.1.20"}, // equal names keep the listing order
        {{{"en2", true, "172.32.0.5"}, {"en3", true, "169.254.1.1"}}, std::nullopt},
        {{{"en2", true, "172.16.0.9"}}, "172.16.0.9"},
        {{{"en2", true, "172.31.255.1"}}, "172.31.255.1"},
        {{{"en2", true, "172.15.0.1"}, {"en4", true, "8.8.8.8"}, {"en5", true, "11.0.0.1"}}, std::nullopt},
        {{{"lo0", true, "127.0.0.1", true, true}}, std::nullopt},
        {{{"en0", true, "10.0.0.1", true, true}}, std::nullopt}, // flagged loopback
        {{down}, std::nullopt},
        {{{"en0", false, "fd00::1"}}, std::nullopt},
        {{{"utun3", true, "10.8.0.2"}, {"docker0", true, "172.17.0.1"}}, std::nullopt},
        {{}, std::nullopt},
    };
    // The message uses the first address as a label and must test for an empty list first, because
    // constFirst() needs an element.
    for (const auto &row : rows)
        EXPECT_EQ(DirectorServer::lanAddress(row.interfaces), row.address)
            << (row.interfaces.isEmpty() ? QString() : row.interfaces.constFirst().address).toStdString();
}

} // namespace
