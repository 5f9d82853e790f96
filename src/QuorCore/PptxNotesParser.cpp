#include "PptxNotesParser.h"

#include "PptxXmlReader.h"
#include "TextRules.h"
#include "ZipArchive.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace PptxNotesParser {
namespace {

using PptxXmlReader::Attributes;
using PptxXmlReader::PartRead;
using XmlHandler = PptxXmlReader::Handler;
using XmlParser = PptxXmlReader::Parser;

const QString presentationEntry = QStringLiteral("ppt/presentation.xml");
const QString presentationRelsEntry = QStringLiteral("ppt/_rels/presentation.xml.rels");
const QString slidePrefix = QStringLiteral("ppt/slides/slide");
const QString slideSuffix = QStringLiteral(".xml");

QString slideRelsEntry(qint64 slide)
{
    return QStringLiteral("ppt/slides/_rels/slide") + QString::number(slide) + QStringLiteral(".xml.rels");
}

QString defaultNotesEntry(qint64 slide)
{
    return QStringLiteral("ppt/notesSlides/notesSlide") + QString::number(slide) + QStringLiteral(".xml");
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

// Whether an attribute's value, lowercased as text is, holds (or is) a lowercase ASCII text:
// without a copy for the plain ASCII values writers use, as text otherwise.
bool lowercasedHas(QByteArrayView value, QByteArrayView lowerAscii, bool whole)
{
    if (!std::all_of(value.begin(), value.end(), [](char c) { return uchar(c) < 0x80; })) {
        const QString lower = fromUtf8(value).toLower();
        const QLatin1StringView wanted(lowerAscii.data(), lowerAscii.size());
        return whole ? lower == wanted : lower.contains(wanted);
    }
    if (whole && value.size() != lowerAscii.size())
        return false;
    for (qsizetype at = 0; at + lowerAscii.size() <= value.size(); ++at) {
        qsizetype matched = 0;
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        while (matched < lowerAscii.size() && lower(value[at + matched]) == lowerAscii[matched])
            ++matched;
        if (matched == lowerAscii.size())
            return true;
    }
    return false;
}

QString withoutLeadingSlashes(QString text)
{
    qsizetype count = 0;
    while (count < text.size() && text[count] == u'/')
        ++count;
    return text.mid(count);
}

// The slide list is the presentation's own: its sections list the same slides again, deeper.
struct PresentationCountDelegate : XmlHandler
{
    QStringList rIds;
    int depth = 0;
    bool inPresentation = false;
    bool inSlideList = false;

    void startElement(QByteArrayView name, const Attributes &attributes)
    {
        ++depth;
        const QByteArrayView local = localName(name);
        if (depth == 1)
            inPresentation = local == "presentation";
        else if (depth == 2)
            inSlideList = inPresentation && local == "sldIdLst";
        if (depth != 3 || !inSlideList || local != "sldId")
            return;
        auto id = attributes.value("r:id");
        if (!id)
            id = attributes.find([](QByteArrayView attribute) { return attribute.endsWith(":id"); });
        // Without one the placeholder matches no relationship, so the slide keeps its position.
        rIds.append(id ? fromUtf8(*id) : QString::number(rIds.size() + 1));
        finished = rIds.size() == maxPages;
    }

    void endElement(QByteArrayView)
    {
        if (depth-- == 2)
            inSlideList = false;
    }
};

// Only the targets of the slide list's identifiers are kept: a part may hold a million others.
struct PresentationRelsDelegate : XmlHandler
{
    QHash<QString, std::optional<QString>> targetById;

    void startElement(QByteArrayView name, const Attributes &attributes)
    {
        if (!isRelationshipElement(name))
            return;
        const auto id = attributes.value("Id");
        const auto target = attributes.value("Target");
        if (!id || !target)
            return;
        if (const auto wanted = targetById.find(fromUtf8(*id)); wanted != targetById.end())
            *wanted = fromUtf8(*target);
    }
};

struct RelsXmlDelegate : XmlHandler
{
    std::optional<QString> notesTarget;

    void startElement(QByteArrayView name, const Attributes &attributes)
    {
        if (notesTarget || !isRelationshipElement(name))
            return;
        const auto type = attributes.value("Type");
        const auto target = attributes.value("Target");
        if (type && target && lowercasedHas(*type, "/notesslide", false))
            notesTarget = fromUtf8(*target);
    }
};

// The elements the notes text depends on, by local name.
enum class NotesElement { sp, ph, p, fld, t, br, other };

NotesElement notesElement(QByteArrayView local)
{
    switch (local.size()) {
    case 1:
        return local[0] == 'p' ? NotesElement::p : local[0] == 't' ? NotesElement::t : NotesElement::other;
    case 2:
        return local == QByteArrayView("sp", 2)   ? NotesElement::sp
               : local == QByteArrayView("ph", 2) ? NotesElement::ph
               : local == QByteArrayView("br", 2) ? NotesElement::br
                                                  : NotesElement::other;
    case 3:
        return local == QByteArrayView("fld", 3) ? NotesElement::fld : NotesElement::other;
    default:
        return NotesElement::other;
    }
}

qsizetype trimmedEnd(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return end;
}

// The notes text, read only until it passes the slide's cap: once what is kept can no longer
// change within the first maxSlideNotesLength units (and a few more, to tell the character
// boundary at the cut), the rest of the part is left unread.
struct NotesXmlDelegate : XmlHandler
{
    // Units kept past the cap: enough to tell whether the cut falls between two characters.
    static constexpr qsizetype lookahead = 16;
    static constexpr qsizetype enough = maxSlideNotesLength + lookahead;

    QString text; // the paragraphs so far, joined
    bool inSp = false;
    bool isBodyShape = false;
    bool inParagraph = false;
    bool inText = false;
    bool inField = false;
    // The paragraph under way, as UTF-8 while it is too short for the cap to matter (it has
    // no more UTF-16 units than bytes), then in units: without its leading white space, kept
    // up to what may still count. Once full, more of it changes nothing, except that white
    // space at its end (the paragraph's end would trim it) stays in when more text follows.
    QByteArray lineBytes;
    bool inUnits = false;
    QString line;
    bool lineFull = false;
    bool spaceAtFullEnd = false;

    qsizetype room() const { return enough - (text.isEmpty() ? 0 : text.size() + 1); }

    void add(QByteArrayView piece)
    {
        if (!inUnits) {
            lineBytes += piece;
            if (lineBytes.size() <= room())
                return;
            inUnits = true;
            piece = lineBytes;
        }
        addUnits(fromUtf8(piece));
        lineBytes.clear();
    }

    void addUnits(QStringView piece)
    {
        if (line.isEmpty())
            piece = piece.sliced(std::find_if_not(piece.begin(), piece.end(), [](QChar c) { return c.isSpace(); }) - piece.begin());
        if (piece.isEmpty())
            return;
        if (lineFull) {
            if (spaceAtFullEnd && trimmedEnd(piece) > 0)
                spaceAtFullEnd = false;
            finishWhenFull();
            return;
        }
        line += piece;
        if (line.size() <= room())
            return;
        lineFull = true;
        spaceAtFullEnd = trimmedEnd(line) <= room();
        line.truncate(room() + 1);
        finishWhenFull();
    }

    // A full line of a body paragraph that no trimming can shorten is all that can count.
    void finishWhenFull()
    {
        if (lineFull && !spaceAtFullEnd && isBodyShape && inParagraph)
            endParagraph();
    }

    void startParagraph()
    {
        inParagraph = true;
        lineBytes.clear();
        inUnits = false;
        line.clear();
        lineFull = false;
        spaceAtFullEnd = false;
    }

    void endParagraph()
    {
        if (isBodyShape && inParagraph) {
            QString kept;
            if (!inUnits)
                kept = TextRules::trimmed(fromUtf8(lineBytes));
            else if (lineFull && !spaceAtFullEnd) // a full line that more text followed has no end left to trim
                kept = line;
            else
                kept = line.left(trimmedEnd(line));
            if (!kept.isEmpty()) {
                if (!text.isEmpty())
                    text += u'\n';
                text += kept;
            }
            finished = text.size() >= enough;
        }
        startParagraph();
        inParagraph = false;
    }

    void startElement(QByteArrayView name, const Attributes &attributes)
    {
        switch (notesElement(localName(name))) {
        case NotesElement::sp:
            inSp = true;
            isBodyShape = false;
            break;
        case NotesElement::ph: {
            const auto type = attributes.value("type");
            if (inSp && type && lowercasedHas(*type, "body", true))
                isBodyShape = true;
            break;
        }
        case NotesElement::p:
            if (inSp)
                startParagraph();
            break;
        case NotesElement::fld:
            if (inParagraph)
                inField = true;
            break;
        case NotesElement::t:
            if (inParagraph && !inField)
                inText = true;
            break;
        case NotesElement::br:
            // A soft line break: the paragraph goes on in a new line.
            if (inParagraph && !inField)
                add("\n");
            break;
        case NotesElement::other:
            break;
        }
    }

    void characters(QByteArrayView piece)
    {
        if (inText)
            add(piece);
    }

    void endElement(QByteArrayView name)
    {
        switch (notesElement(localName(name))) {
        case NotesElement::t:
            inText = false;
            break;
        case NotesElement::fld:
            inField = false;
            break;
        case NotesElement::p:
            endParagraph();
            break;
        case NotesElement::sp:
            inSp = false;
            isBodyShape = false;
            break;
        default:
            break;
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

// A part read from the archive, or given as bytes.
struct ArchivePart
{
    ZipArchive &archive;
    QString entry;
};

template <typename Handler>
PartRead readPart(XmlParser &xml, const ArchivePart &part, Handler &handler)
{
    return xml.read(part.archive, part.entry, handler);
}

template <typename Handler>
PartRead readPart(XmlParser &xml, QByteArrayView part, Handler &handler)
{
    return xml.read(part, handler);
}

// Absent when the part is refused: a part that cannot be read leaves the show order to the
// slide parts. A malformed one gives what came before its error.
template <typename Part>
std::optional<QStringList> slideListIds(XmlParser &xml, const Part &presentation)
{
    PresentationCountDelegate slideList;
    if (readPart(xml, presentation, slideList) == PartRead::refused)
        return std::nullopt;
    return std::move(slideList.rIds);
}

template <typename Part>
QList<qint64> orderedSlideNumbers(XmlParser &xml, const QStringList &rIds, const std::optional<Part> &relationships)
{
    QList<qint64> order;
    order.reserve(rIds.size());
    if (!relationships) {
        for (qsizetype position = 1; position <= rIds.size(); ++position)
            order.append(position);
        return order;
    }
    PresentationRelsDelegate rels;
    rels.targetById.reserve(rIds.size());
    for (const QString &id : rIds)
        rels.targetById.insert(id, std::nullopt);
    // A malformed part gives the targets before its error; a refused one none.
    if (readPart(xml, *relationships, rels) == PartRead::refused)
        for (std::optional<QString> &target : rels.targetById)
            target.reset();
    for (qsizetype index = 0; index < rIds.size(); ++index) {
        const qint64 position = index + 1;
        const std::optional<QString> &target = rels.targetById.value(rIds[index]);
        if (!target) {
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

template <typename Part>
NotesReference notesReference(XmlParser &xml, const Part &slideRelationships)
{
    RelsXmlDelegate rels;
    if (readPart(xml, slideRelationships, rels) != PartRead::whole)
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

template <typename Part>
QString notesText(XmlParser &xml, const Part &notesPart)
{
    NotesXmlDelegate notes;
    if (readPart(xml, notesPart, notes) != PartRead::whole)
        return {};
    return TextRules::leftWithinLength(notes.text, maxSlideNotesLength);
}

constexpr ZipArchive::Limits archiveLimits{.entries = maxEntries, .entryBytes = maxPartBytes, .totalBytes = maxDeckBytes};

// Only names from the archive's own entry list are read. A slide or a notes part that the
// show names more than once is read once.
ParsedDeck readDeck(ZipArchive &archive)
{
    XmlParser xml;
    QList<qint64> order;
    if (archive.contains(presentationEntry)) {
        if (const auto ids = slideListIds(xml, ArchivePart{archive, presentationEntry})) {
            std::optional<ArchivePart> rels;
            if (archive.contains(presentationRelsEntry))
                rels.emplace(ArchivePart{archive, presentationRelsEntry});
            order = orderedSlideNumbers(xml, *ids, rels);
        }
    }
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
    QHash<qint64, std::optional<QString>> notesEntryOfSlide;
    QHash<QString, QString> textOfEntry;
    qsizetype room = maxDeckNotesLength;
    for (qsizetype index = 0; index < order.size(); ++index) {
        QString notes;
        if (room > 0) {
            const qint64 slide = order[index];
            auto entry = notesEntryOfSlide.constFind(slide);
            if (entry == notesEntryOfSlide.constEnd()) {
                // Writers number notes parts in their own order, so the part numbered after
                // the slide is only a guess, made when the slide says nothing of its notes.
                std::optional<QString> notesEntry = defaultNotesEntry(slide);
                if (NotesReference reference = notesReference(xml, ArchivePart{archive, slideRelsEntry(slide)});
                    reference.readable)
                    notesEntry = std::move(reference.entry);
                entry = notesEntryOfSlide.insert(slide, notesEntry);
            }
            // A part that is not there reads as no notes.
            if (*entry) {
                auto text = textOfEntry.constFind(**entry);
                if (text == textOfEntry.constEnd())
                    text = textOfEntry.insert(**entry, notesText(xml, ArchivePart{archive, **entry}));
                notes = *text;
            }
            if (notes.size() > room)
                notes = TextRules::leftWithinLength(notes, room);
            room -= notes.size();
        }
        deck.notes.insert(index + 1, notes);
    }
    return deck;
}

} // namespace

QList<qint64> extractOrderedSlideNumbers(const QByteArray &presentation,
                                         const std::optional<QByteArray> &relationships)
{
    XmlParser xml;
    const auto ids = slideListIds(xml, QByteArrayView(presentation));
    if (!ids)
        return {};
    std::optional<QByteArrayView> rels;
    if (relationships)
        rels = QByteArrayView(*relationships);
    return orderedSlideNumbers(xml, *ids, rels);
}

NotesReference resolveNotesEntry(const QByteArray &slideRelationships)
{
    XmlParser xml;
    return notesReference(xml, QByteArrayView(slideRelationships));
}

QString extractNotesText(const QByteArray &notesPart)
{
    XmlParser xml;
    return notesText(xml, QByteArrayView(notesPart));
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
