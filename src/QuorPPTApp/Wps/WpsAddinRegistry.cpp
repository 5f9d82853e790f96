#include "WpsAddinRegistry.h"

#include "WpsAddinFiles.h"
#include "WpsAddinLocations.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

namespace WpsAddinRegistry {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

struct Range
{
    qsizetype start = 0;
    qsizetype end = 0;
};

// Where the parts we edit lie in a registry's text.
struct Layout
{
    qsizetype rootStartEnd = 0; // just after the `jsplugins` start tag
    Range rootEnd;              // its end tag; empty at rootStartEnd when the element is self-closed
    std::vector<Range> ours;    // our entries
    std::vector<Range> online;  // the add-on's online registrations, empty ones only
};

struct Parse
{
    std::optional<Layout> layout;
    QString refusal;
};

Parse parse(const QString &text)
{
    // The reader reads ahead of a token's start, but each tag's end offset is exact: a tag
    // starts at the last "<" before its end (no attribute value holds a "<").
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    Layout layout;
    // The root's child being read, when `open`.
    struct Child
    {
        bool open = false;
        qsizetype start = 0;
        bool ours = false;
        bool online = false;
        bool empty = true;
    } child;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const qsizetype end = reader.characterOffset();
        switch (token) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = reader.documentEncoding().toString();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return {std::nullopt, QStringLiteral("声明的编码是 %1，不是 UTF-8").arg(encoding)};
            break;
        }
        case QXmlStreamReader::DTD:
            return {std::nullopt, QStringLiteral("含文档类型声明（DTD）")};
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                if (reader.qualifiedName() != QLatin1String("jsplugins"))
                    return {std::nullopt, QStringLiteral("根元素是 <%1>，不是 <jsplugins>").arg(reader.qualifiedName())};
                layout.rootStartEnd = end;
            } else if (depth == 2) {
                const bool named = reader.attributes().value(QLatin1String("name")) == QLatin1String(WpsAddinLocations::addinName);
                child = Child{true, text.lastIndexOf(u'<', end - 1),
                              named && reader.qualifiedName() == QLatin1String("jsplugin"),
                              named && reader.qualifiedName() == QLatin1String("jspluginonline")};
            } else if (child.open) {
                child.empty = false;
            }
            break;
        case QXmlStreamReader::Characters:
            if (child.open && !reader.isWhitespace())
                child.empty = false;
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2 && child.open) {
                if (child.ours)
                    layout.ours.push_back({child.start, end});
                else if (child.online && child.empty)
                    layout.online.push_back({child.start, end});
                child = Child();
            } else if (depth == 1) {
                layout.rootEnd = end == layout.rootStartEnd ? Range{end, end} : Range{text.lastIndexOf(u'<', end - 1), end};
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return {std::nullopt,
                QStringLiteral("不是能读懂的加载项注册表（第 %1 行：%2）").arg(reader.lineNumber()).arg(reader.errorString())};
    return {layout, {}};
}

// Our entry with the indent before it and the line end after it, so that registering again
// leaves the text as it was.
Range withItsLine(const QString &text, Range range)
{
    while (range.start > 0 && (text[range.start - 1] == u' ' || text[range.start - 1] == u'\t'))
        --range.start;
    if (text.mid(range.end, 2) == QLatin1String("\r\n"))
        range.end += 2;
    else if (text.mid(range.end, 1) == QLatin1String("\n"))
        range.end += 1;
    return range;
}

bool holdsOnlyOurEntry(const QString &text, const Layout &layout)
{
    return layout.ours.size() == 1 && layout.online.empty()
        && QStringView(text).mid(layout.ours[0].start, layout.ours[0].end - layout.ours[0].start) == entry();
}

QString withEntry(const QString &text, const Layout &layout)
{
    std::vector<Range> removed = layout.online;
    for (const Range &range : layout.ours)
        removed.push_back(withItsLine(text, range));
    std::sort(removed.begin(), removed.end(), [](const Range &a, const Range &b) { return a.start < b.start; });

    const QString lineEnd = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const QString line = QStringLiteral("  ") + entry() + lineEnd;
    const bool selfClosed = layout.rootEnd.start == layout.rootEnd.end;
    // A self-closed element gets its end tag: "<jsplugins/>" becomes "<jsplugins>…</jsplugins>".
    const qsizetype insertAt = selfClosed ? layout.rootStartEnd - 2 : layout.rootEnd.start;
    const QString inserted = selfClosed ? QStringLiteral(">") + line + QStringLiteral("</jsplugins>") : line;
    const qsizetype resumeAt = selfClosed ? layout.rootStartEnd : layout.rootEnd.start;

    QString result;
    qsizetype at = 0;
    for (const Range &range : removed) {
        // Each range is one child of the root, in order; an indent taken in by the next one
        // is never copied twice.
        if (range.start < at)
            continue;
        result += QStringView(text).mid(at, range.start - at);
        at = range.end;
    }
    result += QStringView(text).mid(at, insertAt - at);
    result += inserted;
    result += QStringView(text).mid(resumeAt);
    return result;
}

} // namespace

QString entry()
{
    return QStringLiteral("<jsplugin name=\"%1\" type=\"wpp\" url=\"file://\" enable=\"enable_dev\"/>")
        .arg(QLatin1String(WpsAddinLocations::addinName));
}

QByteArray fresh()
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins>\n  ") + entry()
            + QStringLiteral("\n</jsplugins>"))
        .toUtf8();
}

Registration registered(const std::optional<QByteArray> &current)
{
    if (!current)
        return {fresh(), {}};
    const bool bom = current->startsWith(utf8Bom);
    const std::optional<QString> text = WpsAddinFiles::decodeUtf8(bom ? current->mid(utf8Bom.size()) : *current);
    if (!text)
        return {std::nullopt, QStringLiteral("不是 UTF-8 文本")};
    // Nothing in it to keep.
    if (text->trimmed().isEmpty())
        return {fresh(), {}};
    const Parse read = parse(*text);
    if (!read.layout)
        return {std::nullopt, read.refusal};
    if (holdsOnlyOurEntry(*text, *read.layout))
        return {*current, {}};
    const QString result = withEntry(*text, *read.layout);
    // What we write reads back as a registry with our entry in it, or is not written.
    const Parse check = parse(result);
    if (!check.layout || !holdsOnlyOurEntry(result, *check.layout))
        return {std::nullopt, QStringLiteral("无法在其中放入本加载项的条目")};
    return {(bom ? utf8Bom : QByteArray()) + result.toUtf8(), {}};
}

} // namespace WpsAddinRegistry
