/*
 * Turns a parsed request into a reply and at most one command for the application. The longer
 * route works on the values handed to it: it checks the host, then the token, then path, body and
 * pace, and records an accepted command in RouteState. The shorter route feeds it the server's own
 * fields, stores the changed state and then calls onControl, onNav or onCue. The newest cue starts
 * as "received"; acknowledge and disconnected move it on, and cueStatus reports it.
 */
#include "DirectorServer.h"
#include "Http/JsonObject.h"

#include "TextRules.h"
#include "WpsBridgeSecurity.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

const QByteArray jsonType = "application/json";
const QString received = QStringLiteral("received");

// Between an accepted control or jump and the next command; a page turn waits a little longer.
constexpr double commandInterval = 0.3;
constexpr double pageTurnInterval = 0.35;
// Between two accepted cues.
constexpr double cueInterval = 1.0;
// A cue not confirmed by then reads "unconfirmed"; a confirmation after the window is late.
constexpr double unconfirmedAfter = 4.0;
// Longer than unconfirmedAfter on purpose of the state kept: a cue acknowledged after 9 seconds
// has been reported as "unconfirmed" since second 4, yet still ends as "displayed".
constexpr double acknowledgementWindow = 13.0;
constexpr qint64 firstPage = 1;
constexpr qint64 lastPage = 999;

// A required text member: missing, null or of another type is no value.
std::optional<QString> requiredText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An optional integer member: missing or null is absent; a fraction, an overflow or another
// type fails the whole payload (the outer optional).
std::optional<std::optional<qint64>> optionalInteger(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::optional<qint64>();
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives its default for anything that is no whole number within 64 bits.
    const qint64 number = value.toInteger(0);
    // Two different defaults reveal a failed conversion: 2.5 gives 0 and then 1, while 7 gives 7
    // both times. With one default, a real 0 would look like a failure.
    if (number != value.toInteger(1))
        return std::nullopt;
    return std::optional<qint64>(number);
}

// Used when the context has no snapshot callback. Its connection is not "ready", so a cue sent
// meanwhile is answered with 409.
QJsonObject offlineSnapshot()
{
    return {{QStringLiteral("connection"), QStringLiteral("offline")}, {QStringLiteral("page"), 0},
            {QStringLiteral("total"), 0}};
}

} // namespace

// A "value" of "3" in quotes fails the whole payload, while a missing one is accepted and becomes
// 0 in route.
std::optional<DirectorServer::ControlPayload> DirectorServer::ControlPayload::decode(const QByteArray &json)
{
    const auto object = jsonObject(json);
    if (!object)
        return std::nullopt;
    const auto kind = requiredText(*object, "kind");
    const auto value = optionalInteger(*object, "value");
    if (!kind || !value)
        return std::nullopt;
    return ControlPayload{*kind, *value};
}

// Checks types, not meaning. Unknown actions and a "goto" without a page get through here and are
// answered with 422 by route; a body that fails here gets 400.
std::optional<DirectorServer::NavPayload> DirectorServer::NavPayload::decode(const QByteArray &json)
{
    const auto object = jsonObject(json);
    if (!object)
        return std::nullopt;
    const auto action = requiredText(*object, "action");
    const auto page = optionalInteger(*object, "page");
    if (!action || !page)
        return std::nullopt;
    return NavPayload{*action, *page};
}

std::optional<DirectorServer::CuePayload> DirectorServer::CuePayload::decode(const QByteArray &json)
{
    const auto object = jsonObject(json);
    if (!object)
        return std::nullopt;
    const auto text = requiredText(*object, "text");
    if (!text)
        return std::nullopt;
    return CuePayload{*text};
}

bool DirectorServer::isFromPublishedAddress(const DirectorRequest &request, const QString &host)
{
    // An empty host refuses everything, since otherwise an empty Host header would match it. The
    // comparison is exact, including letter case.
    if (host.isEmpty() || request.header("host") != host)
        return false;
    // A missing Origin passes here so that the page itself can be loaded by plain navigation;
    // isPagePost demands the header for commands.
    const auto origin = request.header("origin");
    return !origin || *origin == QStringLiteral("http://") + host;
}

bool DirectorServer::carriesToken(const DirectorRequest &request, const QString &token)
{
    const auto carried = request.header("x-quor-director");
    // The test for an empty token keeps an unset one from being matched by an empty header.
    return !token.isEmpty() && carried && WpsBridgeSecurity::constantTimeEqual(*carried, token);
}

bool DirectorServer::isPagePost(const DirectorRequest &request)
{
    const auto type = request.header("content-type");
    // The whole value is compared: "Application/JSON" passes, "application/json; charset=utf-8"
    // does not. Presence of Origin is enough, because route has already compared it with the host.
    return request.header("origin") && type && type->toLower() == QLatin1String("application/json");
}

QString DirectorServer::cleanedCue(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    // Trimming comes last, as a line break replaced at either end would leave a space. A cue of
    // nothing but spaces ends up empty and so counts as a clearing one.
    return TextRules::trimmed(TextRules::withoutControlCharacters(text).replace(lineBreaks, QStringLiteral(" ")));
}

namespace {

bool isTooSoon(const DirectorServer::RouteState &state, TimePoint now, double interval)
{
    // With no accepted command yet, nothing is too soon. A command arriving exactly at the
    // interval passes.
    return state.lastNav && now - *state.lastNav < seconds(interval);
}

} // namespace

// Time, address, token and snapshot come in through the context. The state changes only on
// acceptance, so a refused attempt does not push back the next permitted one.
DirectorServer::Routed DirectorServer::route(const DirectorRequest &request, const RouteContext &context,
                                             RouteState &state)
{
    const Reply forbidden{"403 Forbidden"};
    const Reply bad{"400 Bad Request"};
    const Reply unprocessable{"422 Unprocessable Content"};
    const Reply tooMany{"429 Too Many Requests"};
    const Reply accepted{"202 Accepted"};
    const QString &method = request.method;
    const QString &path = request.path;
    const bool isGet = method == QLatin1String("GET");
    const bool isPost = method == QLatin1String("POST");
    const TimePoint now = context.now;

    if (!isFromPublishedAddress(request, context.host))
        return {forbidden, {}};
    // The page carries no secret: the token stays in the link's fragment.
    if (isGet && path == QLatin1String("/"))
        return {Reply{"200 OK", "text/html; charset=utf-8", context.page}, {}};
    if (!carriesToken(request, context.token))
        return {forbidden, {}};

    // Fetched after the token check, so a request without the token does not reach the callback.
    QJsonObject snapshot = context.snapshot ? context.snapshot() : offlineSnapshot();
    if (isGet && path == QLatin1String("/api/status")) {
        snapshot.insert(QStringLiteral("status"), cueStatus(state.latest, now));
        return {Reply{"200 OK", jsonType, QJsonDocument(snapshot).toJson(QJsonDocument::Compact)}, {}};
    }

    if (isPost && path == QLatin1String("/api/control")) {
        const auto payload = isPagePost(request) ? ControlPayload::decode(request.body) : std::nullopt;
        if (!payload)
            return {bad, {}};
        if (isTooSoon(state, now, commandInterval))
            return {tooMany, {}};
        // Control and nav share this time, and the arriving command chooses the interval: after
        // one accepted at 10.00 s, a goto at 10.32 s passes but a "next" is refused until 10.35 s.
        state.lastNav = now;
        return {accepted, ControlCommand{payload->kind.toLower(), payload->value.value_or(0)}};
    }

    if (isPost && path == QLatin1String("/api/nav")) {
        const auto payload = isPagePost(request) ? NavPayload::decode(request.body) : std::nullopt;
        if (!payload)
            return {bad, {}};
        const QString action = payload->action.toLower();
        // Stays 0 for "next" and "prev", even if the payload carried a page.
        qint64 page = 0;
        if (action == QLatin1String("goto")) {
            // The value is checked before the pace.
            if (!payload->page || *payload->page < firstPage || *payload->page > lastPage)
                return {unprocessable, {}};
            if (isTooSoon(state, now, commandInterval))
                return {tooMany, {}};
            page = *payload->page;
        } else if (action == QLatin1String("next") || action == QLatin1String("prev")) {
            if (isTooSoon(state, now, pageTurnInterval))
                return {tooMany, {}};
        } else {
            return {unprocessable, {}};
        }
        state.lastNav = now;
        return {accepted, NavCommand{action, page}};
    }

    if (isPost && path == QLatin1String("/api/cue")) {
        const auto payload = isPagePost(request) ? CuePayload::decode(request.body) : std::nullopt;
        if (!payload)
            return {bad, {}};
        const QString text = cleanedCue(payload->text);
        // Counts UTF-8 bytes after cleaning, so a Chinese character of three bytes counts as
        // three.
        if (text.toUtf8().size() > maxCueBytes)
            return {unprocessable, {}};
        const QJsonValue connection = snapshot.value(QLatin1String("connection"));
        if (!connection.isString() || connection.toString() != QLatin1String("ready"))
            return {Reply{"409 Conflict"}, {}};
        // Cues are paced by their own creation time, independent of lastNav, so turning a page
        // does not hold up a cue.
        if (state.latest && now - state.latest->created < seconds(cueInterval))
            return {tooMany, {}};
        const QString id = context.newCueId ? context.newCueId() : freshUuidDigits().left(8);
        // Replaces the previous cue, whose acknowledgement then no longer matches by id. An empty
        // text marks this one as clearing.
        state.latest = Submission{id, text.isEmpty(), now, received};
        return {accepted, CueCommand{id, text}};
    }

    return {Reply{"404 Not Found"}, {}};
}

DirectorServer::Reply DirectorServer::route(const DirectorRequest &request)
{
    RouteState state{latest, lastNav_};
    const Routed routed = route(request, {host_, token_, html_, main_.now(), snapshot, {}}, state);
    // Kept before the coordinator hears of the command: it may mark the new cue at once.
    latest = std::move(state.latest);
    lastNav_ = state.lastNav;
    if (const auto *command = std::get_if<ControlCommand>(&routed.command); command && onControl)
        onControl(command->kind, command->value);
    else if (const auto *nav = std::get_if<NavCommand>(&routed.command); nav && onNav)
        onNav(nav->action, nav->page);
    else if (const auto *cue = std::get_if<CueCommand>(&routed.command); cue && onCue)
        onCue(cue->id, cue->text);
    // The reply was built before the callback ran, so it reports acceptance, not the outcome of
    // the command.
    return routed.reply;
}

QString DirectorServer::cueStatus(const std::optional<Submission> &latest, TimePoint now)
{
    // The null string appears in the JSON as an empty "status".
    if (!latest)
        return {};
    // Only reported: a late acknowledgement may still confirm the cue.
    if (latest->status == received && now - latest->created > seconds(unconfirmedAfter))
        return QStringLiteral("unconfirmed");
    return latest->status;
}

void DirectorServer::acknowledge(std::optional<Submission> &latest, const QString &id, TimePoint now)
{
    // Requiring "received" makes a repeated acknowledgement harmless and keeps a "failed" cue from
    // turning into a displayed one.
    if (!latest || latest->id != id || latest->status != received
        || now - latest->created > seconds(acknowledgementWindow))
        return;
    latest->status = latest->clears ? QStringLiteral("cleared") : QStringLiteral("displayed");
}

void DirectorServer::acknowledge(const QString &id)
{
    acknowledge(latest, id, main_.now());
}

void DirectorServer::disconnected()
{
    // A cue already displayed or cleared keeps that status; one still waiting can no longer count
    // on an answer.
    if (latest && latest->status == received)
        latest->status = QStringLiteral("failed");
}
