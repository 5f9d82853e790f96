#include "PptxNotesParser.h"

#include "TextRules.h"
#include "ZipArchive.h"

#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>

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

std::optional<QStringView> attribute(const QXmlStreamAttributes &attributes, QStringView qualifiedName)
{
    for (const QXmlStreamAttribute &candidate : attributes)
        if (candidate.qualifiedName() == qualifiedName)
            return candidate.value();
    return std::nullopt;
}

QStringView localName(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.lastIndexOf(u':');
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

bool isRelationshipElement(QStringView name)
{
    return name == u"Relationship" || name.endsWith(u":Relationship");
}

QString withoutLeadingSlashes(QString text)
{
    qsizetype count = 0;
    while (count < text.size() && text[count] == u'/')
        ++count;
    return text.mid(count);
}

// Feeds one part to an event handler: qualified names as written, no namespace processing,
// no external entities. A document type declaration is an error: package parts never carry
// one, and its entities could expand a small part into gigabytes of text. The handler keeps
// what it saw before an error; the result says whether the whole part parsed.
struct XmlHandler
{
    void startElement(QStringView, const QXmlStreamAttributes &) {}
    void characters(QStringView) {}
    void endElement(QStringView) {}
};

template <typename Handler>
bool feed(const QByteArray &part, Handler &handler)
{
    QXmlStreamReader reader(part);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            handler.startElement(reader.qualifiedName(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            handler.characters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            handler.endElement(reader.qualifiedName());
            break;
        case QXmlStreamReader::DTD:
            reader.raiseError();
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

struct PresentationCountDelegate : XmlHandler
{
    QStringList rIds;

    void startElement(QStringView name, const QXmlStreamAttributes &attributes)
    {
        if (name != u"sldId" && !name.endsWith(u":sldId"))
            return;
        if (const auto id = attribute(attributes, u"r:id")) {
            rIds.append(id->toString());
            return;
        }
        for (const QXmlStreamAttribute &candidate : attributes) {
            if (candidate.qualifiedName().endsWith(u":id")) {
                rIds.append(candidate.value().toString());
                return;
            }
        }
        // Matches no relationship, so the slide keeps its position.
        rIds.append(QString::number(rIds.size() + 1));
    }
};

struct PresentationRelsDelegate : XmlHandler
{
    QHash<QString, QString> targetById;

    void startElement(QStringView name, const QXmlStreamAttributes &attributes)
    {
        if (!isRelationshipElement(name))
            return;
        const auto id = attribute(attributes, u"Id");
        const auto target = attribute(attributes, u"Target");
        if (id && target)
            targetById.insert(id->toString(), target->toString());
    }
};

struct RelsXmlDelegate : XmlHandler
{
    std::optional<QString> notesTarget;

    void startElement(QStringView name, const QXmlStreamAttributes &attributes)
    {
        if (notesTarget || !isRelationshipElement(name))
            return;
        const auto type = attribute(attributes, u"Type");
        const auto target = attribute(attributes, u"Target");
        if (type && target && type->toString().toLower().contains(u"/notesslide"))
            notesTarget = target->toString();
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
    QString currentLine;

    void startElement(QStringView name, const QXmlStreamAttributes &attributes)
    {
        const QStringView local = localName(name);
        if (local == u"sp") {
            inSp = true;
            isBodyShape = false;
        } else if (local == u"ph") {
            const auto type = attribute(attributes, u"type");
            if (inSp && type && type->toString().toLower() == u"body")
                isBodyShape = true;
        } else if (local == u"p") {
            if (inSp) {
                inParagraph = true;
                currentLine.clear();
            }
        } else if (local == u"fld") {
            if (inParagraph)
                inField = true;
        } else if (local == u"t") {
            if (inParagraph && !inField)
                inText = true;
        } else if (local == u"br") {
            // A soft line break: the paragraph goes on in a new line.
            if (inParagraph && !inField)
                currentLine += u'\n';
        }
    }

    void characters(QStringView text)
    {
        if (inText)
            currentLine += text;
    }

    void endElement(QStringView name)
    {
        const QStringView local = localName(name);
        if (local == u"t") {
            inText = false;
        } else if (local == u"fld") {
            inField = false;
        } else if (local == u"p") {
            if (isBodyShape && inParagraph) {
                const QString line = TextRules::trimmed(currentLine);
                if (!line.isEmpty())
                    paragraphs.append(line);
            }
            inParagraph = false;
            currentLine.clear();
        } else if (local == u"sp") {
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

QList<qint64> extractOrderedSlideNumbers(const QByteArray &presentation,
                                         const std::optional<QByteArray> &relationships)
{
    PresentationCountDelegate slideList;
    feed(presentation, slideList);
    QList<qint64> order;
    order.reserve(slideList.rIds.size());
    if (!relationships) {
        for (qsizetype position = 1; position <= slideList.rIds.size(); ++position)
            order.append(position);
        return order;
    }
    PresentationRelsDelegate rels;
    feed(*relationships, rels);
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

NotesReference resolveNotesEntry(const QByteArray &slideRelationships)
{
    RelsXmlDelegate rels;
    if (!feed(slideRelationships, rels))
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

QString extractNotesText(const QByteArray &notesPart)
{
    NotesXmlDelegate notes;
    if (!feed(notesPart, notes))
        return {};
    return notes.paragraphs.join(u'\n');
}

namespace {

constexpr ZipArchive::Limits archiveLimits{.entries = maxEntries, .entryBytes = maxPartBytes};

// Only names from the archive's own entry list are read.
ParsedDeck readDeck(const ZipArchive &archive)
{
    QList<qint64> order;
    if (const auto presentation = archive.read(presentationEntry))
        order = extractOrderedSlideNumbers(*presentation, archive.read(presentationRelsEntry));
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
            if (NotesReference reference = resolveNotesEntry(*rels); reference.readable)
                notesEntry = std::move(reference.entry);
        const auto notes = notesEntry ? archive.read(*notesEntry) : std::nullopt;
        deck.notes.insert(index + 1, notes ? extractNotesText(*notes) : QString());
    }
    return deck;
}

} // namespace

ParsedDeck parseFile(const QString &path)
{
    const auto archive = ZipArchive::openFile(path, archiveLimits);
    return archive ? readDeck(*archive) : ParsedDeck();
}

ParsedDeck parseData(const QByteArray &archive)
{
    const auto opened = ZipArchive::openData(archive, archiveLimits);
    return opened ? readDeck(*opened) : ParsedDeck();
}

} // namespace PptxNotesParser
