#include "PptxNotesParser.h"

#include "TextRules.h"
#include "ZipArchive.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <libxml/parser.h>
#include <memory>

namespace PptxNotesParser {
namespace {

const QString presentationEntry = QStringLiteral("ppt/presentation.xml");
const QString presentationRelsEntry = QStringLiteral("ppt/_rels/presentation.xml.rels");
const QString slidePrefix = QStringLiteral("ppt/slides/slide");
const QString slideSuffix = QStringLiteral(".xml");

QString slideRelsEntry(qint64 slide)
{
    return QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide);
}

QString defaultNotesEntry(qint64 slide)
{
    return QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(slide);
}

// The parser hands over UTF-8 that it has checked. A byte-order mark at the start of a text is
// part of it, where QString::fromUtf8 would drop it.
QString fromUtf8(QByteArrayView text)
{
    constexpr QByteArrayView byteOrderMark = "\xEF\xBB\xBF";
    if (!text.startsWith(byteOrderMark))
        return QString::fromUtf8(text);
    return QChar(0xFEFF) + QString::fromUtf8(text.sliced(byteOrderMark.size()));
}

// One element's attributes as the part writes them: qualified names and values, UTF-8; no
// list at all for an element without attributes.
class XmlAttributes final
{
public:
    explicit XmlAttributes(const char **pairs) : pairs_(pairs) {}

    // The value of the first attribute whose qualified name passes.
    template <typename Predicate>
    std::optional<QByteArrayView> find(Predicate &&matches) const
    {
        for (const char **pair = pairs_; pair && *pair; pair += 2)
            if (matches(QByteArrayView(pair[0])))
                return QByteArrayView(pair[1]);
        return std::nullopt;
    }

    std::optional<QByteArrayView> value(QByteArrayView qualifiedName) const
    {
        return find([&](QByteArrayView name) { return name == qualifiedName; });
    }

private:
    const char **pairs_;
};

QByteArrayView localName(QByteArrayView qualifiedName)
{
    for (qsizetype end = qualifiedName.size(); end > 0; --end)
        if (qualifiedName[end - 1] == ':')
            return qualifiedName.sliced(end);
    return qualifiedName;
}

bool isRelationshipElement(QByteArrayView name)
{
    return name == "Relationship" || name.endsWith(":Relationship");
}

QString withoutLeadingSlashes(QString text)
{
    qsizetype count = 0;
    while (count < text.size() && text[count] == u'/')
        ++count;
    return text.mid(count);
}

// The events of a part; each handler hides those it needs. Names and text are UTF-8.
struct XmlHandler
{
    void startElement(QByteArrayView, const XmlAttributes &) {}
    void characters(QByteArrayView) {}
    void endElement(QByteArrayView) {}
};

// Feeds parts to event handlers through libxml2's event interface, on which the platform's
// own event-driven reader is built: qualified names as written (no namespace processing),
// nothing fetched from the network, no external entity or document type loaded. A document
// type declaration is an error: package parts never carry one, and its entities could
// expand a small part into gigabytes of text. One parser context serves a whole deck, reset
// for each part, so the names it has seen are kept.
class XmlParser final
{
public:
    XmlParser();

    // The handler keeps what it saw before an error; the result says whether the whole part
    // parsed.
    template <typename Handler>
    bool feed(const QByteArray &part, Handler &handler);

private:
    struct ContextFree
    {
        void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
    };

    template <typename Handler>
    struct Session
    {
        xmlParserCtxtPtr context;
        Handler &handler;
    };

    template <typename Handler>
    static Session<Handler> &sessionOf(void *data)
    {
        return *static_cast<Session<Handler> *>(data);
    }

    std::unique_ptr<xmlParserCtxt, ContextFree> context_;
};

void ignoreMessage(void *, const char *, ...) {}

XmlParser::XmlParser()
{
    // The library's global set-up, once, before any thread parses.
    [[maybe_unused]] static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    // Old-style events carry qualified names; errors are told by the result, not printed.
    xmlSAXHandler events{};
    events.error = ignoreMessage;
    events.warning = ignoreMessage;
    context_.reset(xmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr));
    if (context_)
        xmlCtxtUseOptions(context_.get(), XML_PARSE_NONET);
}

template <typename Handler>
bool XmlParser::feed(const QByteArray &part, Handler &handler)
{
    xmlParserCtxtPtr context = context_.get();
    // The reset takes the first bytes, from which the encoding is told (UTF-16 has a mark).
    const qsizetype head = std::min<qsizetype>(4, part.size());
    if (!context || xmlCtxtResetPush(context, part.constData(), int(head), nullptr, nullptr) != 0)
        return false;
    Session<Handler> session{context, handler};
    context->userData = &session;
    xmlSAXHandler &events = *context->sax;
    events.startElement = [](void *data, const xmlChar *name, const xmlChar **attributes) {
        sessionOf<Handler>(data).handler.startElement(QByteArrayView(reinterpret_cast<const char *>(name)),
                                                      XmlAttributes(reinterpret_cast<const char **>(attributes)));
    };
    events.endElement = [](void *data, const xmlChar *name) {
        sessionOf<Handler>(data).handler.endElement(QByteArrayView(reinterpret_cast<const char *>(name)));
    };
    events.characters = [](void *data, const xmlChar *text, int length) {
        sessionOf<Handler>(data).handler.characters(QByteArrayView(reinterpret_cast<const char *>(text), length));
    };
    events.ignorableWhitespace = events.characters;
    events.internalSubset = [](void *data, const xmlChar *, const xmlChar *, const xmlChar *) {
        xmlStopParser(sessionOf<Handler>(data).context);
    };
    // Pieces well below the library's limit on input it looks ahead at.
    constexpr qsizetype piece = qsizetype(1) << 20;
    for (qsizetype at = head;; at += piece) {
        const qsizetype length = std::min(piece, part.size() - at);
        const bool last = at + length == part.size();
        if (xmlParseChunk(context, part.constData() + at, int(length), last) != 0 || !context->wellFormed)
            return false;
        if (last)
            return true;
    }
}

struct PresentationCountDelegate : XmlHandler
{
    QStringList rIds;

    void startElement(QByteArrayView name, const XmlAttributes &attributes)
    {
        if (name != "sldId" && !name.endsWith(":sldId"))
            return;
        auto id = attributes.value("r:id");
        if (!id)
            id = attributes.find([](QByteArrayView attribute) { return attribute.endsWith(":id"); });
        // Without one the placeholder matches no relationship, so the slide keeps its position.
        rIds.append(id ? fromUtf8(*id) : QString::number(rIds.size() + 1));
    }
};

struct PresentationRelsDelegate : XmlHandler
{
    QHash<QString, QString> targetById;

    void startElement(QByteArrayView name, const XmlAttributes &attributes)
    {
        if (!isRelationshipElement(name))
            return;
        const auto id = attributes.value("Id");
        const auto target = attributes.value("Target");
        if (id && target)
            targetById.insert(fromUtf8(*id), fromUtf8(*target));
    }
};

struct RelsXmlDelegate : XmlHandler
{
    std::optional<QString> notesTarget;

    void startElement(QByteArrayView name, const XmlAttributes &attributes)
    {
        if (notesTarget || !isRelationshipElement(name))
            return;
        const auto type = attributes.value("Type");
        const auto target = attributes.value("Target");
        if (type && target && fromUtf8(*type).toLower().contains(u"/notesslide"))
            notesTarget = fromUtf8(*target);
    }
};

struct NotesXmlDelegate : XmlHandler
{
    QStringList paragraphs;
    bool inSp = false;
    bool isBodyShape = false;
    bool inParagraph = false;
    bool inText = false;
    bool inField = false;
    // UTF-8 until the paragraph ends.
    QByteArray currentLine;

    void startElement(QByteArrayView name, const XmlAttributes &attributes)
    {
        const QByteArrayView local = localName(name);
        if (local == "sp") {
            inSp = true;
            isBodyShape = false;
        } else if (local == "ph") {
            const auto type = attributes.value("type");
            if (inSp && type && fromUtf8(*type).toLower() == u"body")
                isBodyShape = true;
        } else if (local == "p") {
            if (inSp) {
                inParagraph = true;
                currentLine.clear();
            }
        } else if (local == "fld") {
            if (inParagraph)
                inField = true;
        } else if (local == "t") {
            if (inParagraph && !inField)
                inText = true;
        } else if (local == "br") {
            // A soft line break: the paragraph goes on in a new line.
            if (inParagraph && !inField)
                currentLine += '\n';
        }
    }

    void characters(QByteArrayView text)
    {
        if (inText)
            currentLine += text;
    }

    void endElement(QByteArrayView name)
    {
        const QByteArrayView local = localName(name);
        if (local == "t") {
            inText = false;
        } else if (local == "fld") {
            inField = false;
        } else if (local == "p") {
            if (isBodyShape && inParagraph) {
                const QString line = TextRules::trimmed(fromUtf8(currentLine));
                if (!line.isEmpty())
                    paragraphs.append(line);
            }
            inParagraph = false;
            currentLine.clear();
        } else if (local == "sp") {
            inSp = false;
            isBodyShape = false;
        }
    }
};

} // namespace

std::optional<qint64> extractSlideNumber(const QString &entryName)
{
    if (entryName.size() <= slidePrefix.size() + slideSuffix.size() || !entryName.startsWith(slidePrefix)
        || !entryName.endsWith(slideSuffix))
        return std::nullopt;
    const QStringView digits = QStringView(entryName).mid(
        slidePrefix.size(), entryName.size() - slidePrefix.size() - slideSuffix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return TextRules::decimalInteger(digits);
}

namespace {

QList<qint64> orderedSlideNumbers(XmlParser &xml, const QByteArray &presentation,
                                  const std::optional<QByteArray> &relationships)
{
    PresentationCountDelegate slideList;
    xml.feed(presentation, slideList);
    QList<qint64> order;
    order.reserve(slideList.rIds.size());
    if (!relationships) {
        for (qsizetype position = 1; position <= slideList.rIds.size(); ++position)
            order.append(position);
        return order;
    }
    PresentationRelsDelegate rels;
    xml.feed(*relationships, rels);
    for (qsizetype index = 0; index < slideList.rIds.size(); ++index) {
        const qint64 position = index + 1;
        const auto target = rels.targetById.constFind(slideList.rIds[index]);
        if (target == rels.targetById.constEnd()) {
            order.append(position);
            continue;
        }
        QString entry = *target;
        entry.replace(u'\\', u'/');
        if (!entry.startsWith(u"ppt/")) {
            // An absolute part name ("/ppt/slides/slide3.xml") is already rooted at the package.
            entry = withoutLeadingSlashes(entry);
            if (!entry.startsWith(u"ppt/"))
                entry.prepend(u"ppt/");
        }
        order.append(extractSlideNumber(entry).value_or(position));
    }
    return order;
}

NotesReference notesReference(XmlParser &xml, const QByteArray &slideRelationships)
{
    RelsXmlDelegate rels;
    if (!xml.feed(slideRelationships, rels))
        return {};
    if (!rels.notesTarget)
        return {.readable = true, .entry = std::nullopt};
    QString entry = *rels.notesTarget;
    entry.replace(u'\\', u'/');
    if (entry.startsWith(u"../")) {
        entry = QStringLiteral("ppt/") + entry.mid(3);
    } else if (!entry.toLower().startsWith(u"ppt/")) {
        // An absolute part name ("/ppt/notesSlides/notesSlide3.xml") is already rooted at the package.
        entry = withoutLeadingSlashes(entry);
        if (!entry.toLower().startsWith(u"ppt/"))
            entry.prepend(u"ppt/slides/");
    }
    if (entry.contains(u".."))
        return {.readable = true, .entry = std::nullopt};
    return {.readable = true, .entry = entry};
}

QString notesText(XmlParser &xml, const QByteArray &notesPart)
{
    NotesXmlDelegate notes;
    if (!xml.feed(notesPart, notes))
        return {};
    return notes.paragraphs.join(u'\n');
}

constexpr ZipArchive::Limits archiveLimits{.entries = maxEntries, .entryBytes = maxPartBytes, .totalBytes = maxDeckBytes};

// Only names from the archive's own entry list are read.
ParsedDeck readDeck(ZipArchive &archive)
{
    XmlParser xml;
    QList<qint64> order;
    if (const auto presentation = archive.read(presentationEntry))
        order = orderedSlideNumbers(xml, *presentation, archive.read(presentationRelsEntry));
    if (order.isEmpty()) {
        for (const QString &entry : archive.names())
            if (const auto slide = extractSlideNumber(entry))
                order.append(*slide);
        std::sort(order.begin(), order.end());
    }
    if (order.isEmpty())
        return {};

    ParsedDeck deck;
    deck.totalPages = order.size();
    for (qsizetype index = 0; index < order.size(); ++index) {
        const qint64 slide = order[index];
        // Writers number notes parts in their own order, so the part numbered after the slide
        // is only a guess, made when the slide says nothing of its notes.
        std::optional<QString> notesEntry = defaultNotesEntry(slide);
        if (const auto rels = archive.read(slideRelsEntry(slide)))
            if (NotesReference reference = notesReference(xml, *rels); reference.readable)
                notesEntry = std::move(reference.entry);
        const auto notes = notesEntry ? archive.read(*notesEntry) : std::nullopt;
        deck.notes.insert(index + 1, notes ? notesText(xml, *notes) : QString());
    }
    return deck;
}

} // namespace

QList<qint64> extractOrderedSlideNumbers(const QByteArray &presentation,
                                         const std::optional<QByteArray> &relationships)
{
    XmlParser xml;
    return orderedSlideNumbers(xml, presentation, relationships);
}

NotesReference resolveNotesEntry(const QByteArray &slideRelationships)
{
    XmlParser xml;
    return notesReference(xml, slideRelationships);
}

QString extractNotesText(const QByteArray &notesPart)
{
    XmlParser xml;
    return notesText(xml, notesPart);
}

ParsedDeck parseFile(const QString &path)
{
    auto archive = ZipArchive::openFile(path, archiveLimits);
    return archive ? readDeck(*archive) : ParsedDeck();
}

ParsedDeck parseData(const QByteArray &archive)
{
    auto opened = ZipArchive::openData(archive, archiveLimits);
    return opened ? readDeck(*opened) : ParsedDeck();
}

} // namespace PptxNotesParser
