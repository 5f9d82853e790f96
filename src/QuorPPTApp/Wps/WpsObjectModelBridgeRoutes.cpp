#include "Http/JsonObject.h"
#include "TextRules.h"
#include "WpsObjectModelBridge.h"
#include "WpsObjectModelBridgeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <cmath>

namespace {

// Who may read a reply from another web origin. Replies that carry the session token (the
// script, the page with it inline, the package holding it) name no origin at all.
enum class Readers { anyOrigin, sameOrigin };

QByteArray reply(const char *status, const char *contentType, const QByteArray &body, bool textBody,
                 Readers readers = Readers::anyOrigin)
{
    // Content-Length counts encoded bytes, so the body must already be in its final form here: one
    // Chinese character is three bytes in UTF-8 but one QString unit.
    QByteArray head = QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\n";
    if (textBody)
        head += "X-Content-Type-Options: nosniff\r\n";
    // Leaving this header out doesn't stop the request from running; it makes a browser keep the
    // reply from scripts of another origin.
    if (readers == Readers::anyOrigin)
        head += "Access-Control-Allow-Origin: *\r\n";
    // The token travels in a custom header, so a browser asks with OPTIONS before a cross-origin
    // call and needs these two lists in the answer. The empty line at the end closes the head.
    head += "Access-Control-Allow-Headers: X-Quor-Bridge-Token, Content-Type\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Connection: close\r\n\r\n";
    return head + body;
}

QByteArray sendHttp(const char *status, const char *contentType, const QString &body,
                    Readers readers = Readers::anyOrigin)
{
    return reply(status, contentType, body.toUtf8(), true, readers);
}

QByteArray sendHttpData(const char *status, const char *contentType, const QByteArray &data,
                        Readers readers = Readers::anyOrigin)
{
    return reply(status, contentType, data, false, readers);
}

constexpr const char *jsonType = "application/json; charset=utf-8";
constexpr const char *xmlType = "application/xml; charset=utf-8";

QString jsonString(const QString &text)
{
    // Qt writes JSON documents, not bare strings, so the text goes through a one-element array and
    // loses its brackets: ["next"] becomes "next", with quotes and escapes done.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Both bounds are inclusive, and 3.0 passes while 3.5 does not. The range is checked before the
// cast because converting a double that qint64 can't hold is undefined, so callers must keep their
// bounds within qint64.
std::optional<qint64> wholeNumber(const QJsonValue &value, double lowest, double highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < lowest || number > highest)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

std::optional<WpsObjectModelBridge::WpsPagePayload> WpsObjectModelBridge::WpsPagePayload::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> parsed = jsonObject(json);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    constexpr double safeInteger = 9007199254740992.0; // 2^53: every whole double below is exact
    const auto current = wholeNumber(object.value(QLatin1String("current")), 0, 65535);
    const auto total = wholeNumber(object.value(QLatin1String("total")), 0, 65535);
    const auto blank = wholeNumber(object.value(QLatin1String("blank")), -safeInteger, safeInteger);
    const QJsonValue mode = object.value(QLatin1String("mode"));
    const QJsonValue file = object.value(QLatin1String("file"));
    if (!current || !total || !blank || !mode.isString() || !file.isString())
        return std::nullopt;
    // Only a sequence it can read: a report without one is taken as it always was.
    const auto commandSequence = wholeNumber(object.value(QLatin1String("commandSequence")), 0, safeInteger);
    return WpsPagePayload{*current, *total, mode.toString(), *blank, file.toString(), commandSequence};
}

QString WpsObjectModelBridge::manifestDocument()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><JsPlugin><ApiVersion>1.0.0</ApiVersion>"
                          "<Name>QuorPPTPageBridge</Name><Description>奎若 PPT 提词翻页器 · WPS 精确页码桥"
                          "</Description></JsPlugin>");
}

QString WpsObjectModelBridge::ribbonDocument()
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\" onLoad=\"OnAddinLoad\">"
        "<ribbon startFromScratch=\"false\"><tabs><tab id=\"QuorTab\" label=\"奎若提词\">"
        "<group id=\"QuorGroup\" label=\"翻页同步\">"
        "<button id=\"QuorSyncBtn\" label=\"同步眼镜\" size=\"large\" onAction=\"OnQuorSync\" "
        "getImage=\"GetQuorImage\"/>"
        "</group></tab></tabs></ribbon></customUI>");
}

QString WpsObjectModelBridge::indexPage()
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Quor WPS Bridge</title></head>\n"
                          "<body><script src=\"js/main.js\"></script></body></html>");
}

QString WpsObjectModelBridge::folderIndexPage()
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"main.js\"></script>"
                          "</head><body></body></html>");
}

std::optional<WpsBridgeRequest> WpsBridgeRequest::parse(const QString &raw)
{
    // Without an empty line the whole text counts as head and the body stays empty; value()
    // supplies an empty string where at() would assert.
    const QStringList pieces = raw.split(QStringLiteral("\r\n\r\n"));
    const QStringList lines = pieces.value(0).split(QStringLiteral("\r\n"));
    const QStringList requestLine = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (requestLine.size() < 2)
        return std::nullopt;

    WpsBridgeRequest request;
    request.method = requestLine.at(0);
    request.body = pieces.value(1);
    // The query is set apart; "//" collapse; the add-on's folder answers as the root.
    const QString &target = requestLine.at(1);
    // For "/addon//js/main.js?v=1" the path ends up as "/js/main.js" and the query as "v=1".
    QString path = target.split(u'?', Qt::SkipEmptyParts).value(0);
    const qsizetype mark = target.indexOf(u'?');
    request.query = mark >= 0 ? target.mid(mark + 1) : QString();
    // One pass isn't enough: "////" becomes "//" first and "/" only in the next round.
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    // Removes six characters, "/addon", and keeps the slash after it. It follows the collapsing so
    // that "//addon/" is recognised too.
    if (path.startsWith(QLatin1String("/addon/")))
        path.remove(0, 6);
    request.path = path;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype colon = line.indexOf(u':');
        if (colon >= 0)
            request.headers.insert(TextRules::trimmedSpacesAndTabs(line.left(colon)),
                                   TextRules::trimmedSpacesAndTabs(line.mid(colon + 1)));
    }
    return request;
}

bool WpsBridgeRequest::isComplete(const QByteArray &received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    qsizetype expected = 0;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes.
    // If Content-Length appears more than once, the last one counts.
    for (const QByteArray &line : received.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qlonglong length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        // A length we cannot read asks for nothing more; the body is taken as it came.
        expected = ok && length > 0 ? static_cast<qsizetype>(std::min<qlonglong>(length, WpsObjectModelBridge::maxRequestBytes)) : 0;
    }
    // The 4 is the empty line's own CR LF CR LF. With 100 bytes before it and a Content-Length of
    // 20, the request is complete at 124 bytes; this counts raw bytes, as the header does.
    return received.size() - (headEnd + 4) >= expected;
}

QByteArray WpsObjectModelBridge::Server::routeHttp(const QString &raw)
{
    RequestLog::Entry entry;
    const QByteArray reply = answer(raw, entry);
    logRequest(entry);
    return reply;
}

QByteArray WpsObjectModelBridge::Server::answer(const QString &raw, RequestLog::Entry &entry)
{
    if (!security_) {
        entry = RequestLog::unread("503");
        return sendHttp("503 Service Unavailable", "text/plain", QStringLiteral("Not ready"));
    }
    const auto request = WpsBridgeRequest::parse(raw);
    if (!request) {
        entry = RequestLog::unread("400");
        return sendHttp("400 Bad Request", "text/plain", QStringLiteral("Bad request"));
    }
    const QString &method = request->method;
    const QString &path = request->path;
    if (!security_->validateRequest(path, request->headers)) {
        entry = RequestLog::refused("403", method, path);
        return sendHttp("403 Forbidden", jsonType, QStringLiteral("{\"error\":\"forbidden\"}"));
    }
    entry = RequestLog::served(method, path);

    const QString ok = QStringLiteral("{\"ok\":true}");
    if (method == QLatin1String("OPTIONS"))
        return sendHttp("204 No Content", "text/plain", QString());
    if (method == QLatin1String("GET")) {
        if (path == QLatin1String("/package.zip")) {
            if (const auto package = packageZipData())
                return sendHttpData("200 OK", "application/zip", *package, Readers::sameOrigin);
            return sendHttp("500 Internal Server Error", "text/plain", QStringLiteral("zip failed"));
        }
        if (path == QLatin1String("/manifest.xml"))
            return sendHttp("200 OK", xmlType, manifestDocument());
        if (path == QLatin1String("/ribbon.xml"))
            return sendHttp("200 OK", xmlType, ribbonDocument());
        if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
            return sendHttp("200 OK", "text/html; charset=utf-8", indexPage());
        if (path == QLatin1String("/js/main.js") || path == QLatin1String("/main.js"))
            return sendHttp("200 OK", "application/javascript; charset=utf-8", security_->renderBridgeJs(),
                            Readers::sameOrigin);
        if (path == QLatin1String("/bridge.html"))
            return sendHttp("200 OK", "text/html; charset=utf-8", security_->renderBridgeHtml(), Readers::sameOrigin);
        if (path == QLatin1String("/api/wps-command"))
            return sendHttp("200 OK", jsonType,
                            QString::fromUtf8(commandSlot(QUrlQuery(request->query).queryItemValue(
                                QStringLiteral("client"), QUrl::FullyDecoded))));
    }
    if (method == QLatin1String("POST")) {
        if (path == QLatin1String("/api/wps-page")) {
            // A report dropped is not taken: the add-on hears so.
            if (!handlePageReport(request->body)) {
                entry = RequestLog::refused("400", method, path);
                return sendHttp("400 Bad Request", jsonType, QStringLiteral("{\"error\":\"bad_report\"}"));
            }
            return sendHttp("200 OK", jsonType, ok);
        }
        if (path == QLatin1String("/api/wps-script") || path == QLatin1String("/api/wps-debug"))
            return sendHttp("200 OK", jsonType, ok);
    }
    entry = RequestLog::refused("404", method, path);
    return sendHttp("404 Not Found", jsonType, QStringLiteral("{\"error\":\"not_found\"}"));
}

void WpsObjectModelBridge::Server::logRequest(const RequestLog::Entry &entry)
{
    for (const RequestLog::Line &line : requestLog_.note(entry, queue.now()))
        emitLog(line);
    armLogFlush();
}

void WpsObjectModelBridge::Server::armLogFlush()
{
    const std::optional<TimePoint> next = requestLog_.nextFlush();
    if (logFlush_.isActive() || !next)
        return;
    // A millisecond late rather than early, so the interval has ended when it runs.
    const double delay = std::max(0.0, secondsBetween(queue.now(), *next)) + 0.001;
    logFlush_ = queue.postAfter(delay, [this] {
        for (const RequestLog::Line &line : requestLog_.flush(queue.now()))
            emitLog(line);
        armLogFlush();
    });
}

bool WpsObjectModelBridge::Server::handlePageReport(const QString &body)
{
    const QByteArray json = body.toUtf8();
    const auto payload = WpsPagePayload::decode(json);
    if (!payload)
        return false;
    // A session's first report comes before anything it may be asked to do.
    if (const auto object = jsonObject(json))
        sessionStart(object->value(QLatin1String("client")).toString(), slot().first);
    mainThread_.post([owner = owner_, payload = *payload] {
        if (auto bridge = owner.lock())
            bridge->receivePage(payload);
    });
    return true;
}

std::pair<qint64, QString> WpsObjectModelBridge::Server::slot() const
{
    std::lock_guard guard(slotLock_);
    return {commandSequence_, latestCommand_};
}

QByteArray WpsObjectModelBridge::Server::commandSlot(const QString &client)
{
    const auto [sequence, command] = slot();
    // A command queued before this session loaded was meant for what WPS showed then.
    const bool isBeforeSession = !client.isEmpty() && sequence <= sessionStart(client, sequence);
    return QStringLiteral("{\"sequence\":%1,\"command\":%2}")
        .arg(QString::number(sequence), jsonString(isBeforeSession ? QString() : command))
        .toUtf8();
}

qint64 WpsObjectModelBridge::Server::sessionStart(const QString &client, qint64 sequence)
{
    // One add-on runs per WPS window; a few sessions are all there ever are.
    static constexpr size_t maxSessions = 16;
    static constexpr qsizetype maxClientLength = 64;
    if (client.isEmpty())
        return sequence;
    const QString id = client.left(maxClientLength);
    const auto known = std::find_if(sessionStarts_.cbegin(), sessionStarts_.cend(),
                                    [&](const auto &session) { return session.first == id; });
    if (known != sessionStarts_.cend())
        return known->second;
    if (sessionStarts_.size() >= maxSessions)
        sessionStarts_.erase(sessionStarts_.begin());
    sessionStarts_.emplace_back(id, sequence);
    return sequence;
}

void WpsObjectModelBridge::Server::enqueueCommand(qint64 sequence, const QString &command)
{
    std::lock_guard guard(slotLock_);
    commandSequence_ = sequence;
    latestCommand_ = command;
}

void WpsObjectModelBridge::Server::withdrawCommand(qint64 sequence)
{
    std::lock_guard guard(slotLock_);
    if (sequence == commandSequence_)
        latestCommand_.clear();
}
