#include "PptxNotesParser.h"

#include "TextRules.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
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

bool hasUnzipPattern(QStringView name)
{
    return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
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
// no external entities. The handler keeps what it saw before an error; the result says
// whether the whole part parsed.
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

// The archive as unzip is given it. unzip takes a leading "-" for an option, and expands "*",
// "?" and "[" in the archive's file name, then reads another file or every file that
// matches: it always gets an absolute path, and a file name holding a pattern character is
// reached through a plainly named link in a private folder.
class ArchivePath final
{
public:
    explicit ArchivePath(const QFileInfo &file)
    {
        const QString absolute = file.absoluteFilePath();
        if (!hasUnzipPattern(file.fileName())) {
            path_ = absolute;
            return;
        }
        linkFolder_ = std::make_unique<QTemporaryDir>();
        const QString link = linkFolder_->filePath(QStringLiteral("deck.pptx"));
        if (linkFolder_->isValid() && QFile::link(absolute, link))
            path_ = link;
    }

    // Empty when no usable path could be made.
    QString path() const { return path_.startsWith(u'/') ? path_ : QString(); }

private:
    std::unique_ptr<QTemporaryDir> linkFolder_;
    QString path_;
};

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// The entry set from unzip's listing; absent when it is not UTF-8.
std::optional<QSet<QString>> entrySet(const QByteArray &listing)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(listing);
    if (decoder.hasError())
        return std::nullopt;
    QSet<QString> entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > start)
            entries.insert(text.mid(start, i - start));
        start = i + 1;
    }
    return entries;
}

} // namespace

bool isExtractableEntryName(const QString &entryName)
{
    return !entryName.isEmpty() && !entryName.startsWith(u'-') && !hasUnzipPattern(entryName);
}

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

ParsedDeck parseFile(const QString &path, const RunUnzip &runUnzipData)
{
    if (path.isEmpty() || !runUnzipData)
        return {};
    const QFileInfo file(path);
    if (!file.isReadable())
        return {};
    const ArchivePath archive(file);
    if (archive.path().isEmpty())
        return {};

    const std::optional<QByteArray> listing = runUnzipData({QStringLiteral("-Z1"), archive.path()});
    if (!listing)
        return {};
    const std::optional<QSet<QString>> entries = entrySet(*listing);
    if (!entries || entries->isEmpty())
        return {};

    // Only names from the listing reach unzip, and never one it would read as a pattern.
    const auto extract = [&](const QString &entry) -> std::optional<QByteArray> {
        if (!entries->contains(entry) || !isExtractableEntryName(entry))
            return std::nullopt;
        return runUnzipData({QStringLiteral("-p"), archive.path(), entry});
    };

    QList<qint64> order;
    if (const auto presentation = extract(presentationEntry))
        order = extractOrderedSlideNumbers(*presentation, extract(presentationRelsEntry));
    if (order.isEmpty()) {
        for (const QString &entry : *entries)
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
        if (const auto rels = extract(slideRelsEntry(slide)))
            if (NotesReference reference = resolveNotesEntry(*rels); reference.readable)
                notesEntry = std::move(reference.entry);
        const auto notes = notesEntry ? extract(*notesEntry) : std::nullopt;
        deck.notes.insert(index + 1, notes ? extractNotesText(*notes) : QString());
    }
    return deck;
}

} // namespace PptxNotesParser
