// A phone's requests to the phone console, one after another on the routes' kept state: the
// strict reader, then every route. "{host}" and "{token}" in the input stand for the
// published address and the session token, so that the fuzzer reaches what only the page
// may ask for. Requests are split at 0xFF; each one's first byte moves the clock on by
// tenths of a second, and its low bit says whether the phone had finished sending.

#include "FuzzSupport.h"
#include "Phone/DirectorServer.h"

#include <QJsonObject>
#include <algorithm>

namespace {

const QString host = QStringLiteral("192.168.1.20:38917");
const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray page = "<!doctype html><title>phone</title>";

// The Content-Length on the wire names the body's size.
bool lengthMatches(const QByteArray &wire)
{
    const qsizetype end = wire.indexOf("\r\n\r\n");
    const qsizetype field = wire.indexOf("\r\nContent-Length: ");
    if (end < 0 || field < 0 || field > end)
        return false;
    const qsizetype fieldEnd = wire.indexOf("\r\n", field + 2);
    return wire.mid(field + 18, fieldEnd - field - 18) == QByteArray::number(wire.size() - end - 4);
}

bool isCueId(const QString &id)
{
    return id.size() == 8
           && std::all_of(id.cbegin(), id.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    DirectorServer::RouteState state;
    TimePoint now = TimePoint(std::chrono::hours(1000));
    int cues = 0;
    QString lastCueId;
    const DirectorServer::RouteContext context{
        host,
        token,
        page,
        now,
        [] { return QJsonObject{{"connection", "ready"}, {"page", 2}, {"total", 9}}; },
        [&] { return lastCueId = QStringLiteral("%1").arg(++cues, 8, 16, QLatin1Char('0')); },
    };

    while (!input.atEnd()) {
        const quint8 control = input.byte();
        now += std::chrono::milliseconds(100 * (control >> 1));
        QByteArray bytes = input.piece('\xff');
        bytes.replace("{host}", host.toLatin1()).replace("{token}", token.toLatin1());
        bytes.truncate(DirectorServer::maxBufferBytes);

        const DirectorServer::ReadResult read = DirectorServer::read(bytes, control & 1);
        if (const auto *refused = std::get_if<DirectorServer::Reply>(&read)) {
            FUZZ_CHECK(refused->status.startsWith('4'));
            FUZZ_CHECK(lengthMatches(DirectorServer::replyBytes(*refused)));
            continue;
        }
        const auto *request = std::get_if<DirectorRequest>(&read);
        if (!request)
            continue;

        DirectorServer::RouteContext at = context;
        at.now = now;
        const DirectorServer::RouteState before = state;
        const int cuesBefore = cues;
        const DirectorServer::Routed routed = DirectorServer::route(*request, at, state);
        FUZZ_CHECK(lengthMatches(DirectorServer::replyBytes(routed.reply)));
        // The token travels only in the link's fragment: no reply carries it.
        FUZZ_CHECK(!routed.reply.body.contains(token.toLatin1()));

        const bool trusted =
            DirectorServer::isFromPublishedAddress(*request, host) && DirectorServer::carriesToken(*request, token);
        if (!trusted) {
            // Without the token, or from elsewhere, nothing is served under /api/, no command
            // goes out and nothing is kept.
            if (request->path.startsWith(QLatin1String("/api/")))
                FUZZ_CHECK(routed.reply.status == "403 Forbidden");
            FUZZ_CHECK(std::holds_alternative<std::monostate>(routed.command));
            FUZZ_CHECK(cues == cuesBefore);
            FUZZ_CHECK(state.lastNav == before.lastNav);
            const auto kept = [](const DirectorServer::RouteState &routes) {
                return routes.latest ? routes.latest->id + u' ' + routes.latest->status : QString();
            };
            FUZZ_CHECK(kept(state) == kept(before));
            continue;
        }
        if (const auto *cue = std::get_if<DirectorServer::CueCommand>(&routed.command)) {
            // A new cue takes the id it was given, and is the one now kept.
            FUZZ_CHECK(cues == cuesBefore + 1 && cue->id == lastCueId && isCueId(cue->id));
            FUZZ_CHECK(state.latest && state.latest->id == cue->id && state.latest->created == now);
            FUZZ_CHECK(cue->text.toUtf8().size() <= DirectorServer::maxCueBytes);
            // One line of text: no line break and no other control character.
            FUZZ_CHECK(std::none_of(cue->text.cbegin(), cue->text.cend(),
                                    [](QChar c) { return c.category() == QChar::Other_Control; }));
        }
        if (!std::holds_alternative<std::monostate>(routed.command))
            FUZZ_CHECK(routed.reply.status == "202 Accepted" && request->method == QLatin1String("POST"));
    }
    return 0;
}
