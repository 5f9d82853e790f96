#include "TextRules.h"
#include "WpsObjectModelBridgeServer.h"

namespace {

// Outside text as one short line: what a request named may be 64 KB long, or carry line
// breaks and escape sequences meant for whoever reads the log.
QString shortLine(const QString &text, qsizetype characters)
{
    // A character takes a few UTF-16 units at most but in contrived text: enough to cut from.
    const QString start = text.left(4 * characters + 16);
    QString line = TextRules::withoutControlCharacters(start);
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString kept = TextRules::leftCharacters(line, characters);
    return kept.size() < line.size() || start.size() < text.size() ? kept + u'…' : kept;
}

QString arrow(const char *status)
{
    return QStringLiteral("HTTP → ") + QLatin1String(status);
}

} // namespace

using RequestLog = WpsObjectModelBridge::RequestLog;

RequestLog::Entry RequestLog::served(const QString &method, const QString &path)
{
    if (method == QLatin1String("OPTIONS"))
        return {QStringLiteral("HTTP OPTIONS"), false, method, path};
    // The table's routes: few, and short.
    return {QStringLiteral("HTTP ") + method + u' ' + path, false, method, path};
}

RequestLog::Entry RequestLog::refused(const char *status, const QString &method, const QString &path)
{
    return {arrow(status), true, method, path, status};
}

RequestLog::Entry RequestLog::unread(const char *status)
{
    return {arrow(status), true, {}, {}, status};
}

QString RequestLog::Entry::line() const
{
    if (method.isEmpty())
        return kind;
    QString line = QStringLiteral("HTTP ") + shortLine(method, maxMethodCharacters) + u' '
        + shortLine(path, maxPathCharacters);
    if (status)
        line += QStringLiteral(" → ") + QLatin1String(status);
    return line;
}

QList<RequestLog::Line> RequestLog::note(const Entry &entry, TimePoint now)
{
    QList<Line> lines;
    auto found = spells_.find(entry.kind);
    // An interval that ended before the flush came round ends here, as the flush would end it.
    if (found != spells_.end() && now >= found->second.ends) {
        if (const auto line = endInterval(found, now))
            lines.append(*line);
        found = spells_.find(entry.kind);
    }
    if (found != spells_.end()) {
        ++found->second.count;
        return lines;
    }
    spells_.emplace(entry.kind, Spell{now + seconds(interval), 0, entry.isRefusal});
    lines.append(Line{entry.line(), true});
    return lines;
}

QList<RequestLog::Line> RequestLog::flush(TimePoint now)
{
    QList<Line> lines;
    for (auto spell = spells_.begin(); spell != spells_.end();) {
        const auto next = std::next(spell);
        if (now >= spell->second.ends) {
            if (const auto line = endInterval(spell, now))
                lines.append(*line);
        }
        spell = next;
    }
    return lines;
}

std::optional<RequestLog::Line> RequestLog::endInterval(std::map<QString, Spell>::iterator spell, TimePoint now)
{
    if (spell->second.count == 0) {
        // Quiet for a whole interval: the next request of this kind starts a new spell.
        spells_.erase(spell);
        return std::nullopt;
    }
    const Line line = countLine(spell->first, spell->second);
    spell->second.count = 0;
    spell->second.ends = now + seconds(interval);
    return line;
}

QList<RequestLog::Line> RequestLog::flushAll()
{
    QList<Line> lines;
    for (const auto &[kind, spell] : spells_)
        if (spell.count > 0)
            lines.append(countLine(kind, spell));
    spells_.clear();
    return lines;
}

std::optional<TimePoint> RequestLog::nextFlush() const
{
    std::optional<TimePoint> next;
    for (const auto &[kind, spell] : spells_)
        if (!next || spell.ends < *next)
            next = spell.ends;
    return next;
}

RequestLog::Line RequestLog::countLine(const QString &kind, const Spell &spell)
{
    return {kind + QStringLiteral(" ×") + QString::number(spell.count), spell.isRefusal};
}
