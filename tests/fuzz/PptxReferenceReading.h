#pragma once

// A small reading of a deck's parts of its own, to check the notes reader against: another
// parser (Qt's stream reader) and the rules written out plainly, the whole text of each part
// cut afterwards. Where it cannot be sure what the reader must give, it says so, and only the
// properties that hold of every deck are checked: a part that either parser finds malformed
// (they differ at the edges of the grammar, and the reader keeps what came before an error),
// that could pass the part scanner's bounds, or that is in another encoding than UTF-8.

#include "FuzzSupport.h"
#include "PptxNotesParser.h"
#include "PptxPartScanner.h"
#include "TextRules.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <libxml/parser.h>
#include <optional>

namespace PptxReference {

struct Element
{
    bool start = false;
    QString name;
    QList<std::pair<QString, QString>> attributes; // qualified names, in document order
    QString text;                                  // for character data (start false, name empty)
};

enum class Verdict { events, refused, unsure };

struct Part
{
    Verdict verdict = Verdict::unsure;
    QList<Element> events;
};

QString localName(const QString &name)
{
    return name.mid(name.lastIndexOf(u':') + 1);
}

bool libxmlReads(const QByteArray &part)
{
    xmlDocPtr document = xmlReadMemory(part.constData(), int(part.size()), nullptr, nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlFreeDoc(document);
    return document != nullptr;
}

// Bounds no element or tag of the part can pass, told from its bytes alone: any start tag
// lies between one '<' and the next, so it has no more attributes than '=' there, and ends
// at the last '>' there at the latest.
bool surelyWithinBounds(const QByteArray &part)
{
    qsizetype previous = part.indexOf('<');
    while (previous >= 0) {
        const qsizetype next = part.indexOf('<', previous + 1);
        const QByteArrayView segment = QByteArrayView(part).sliced(previous, (next < 0 ? part.size() : next) - previous);
        if (segment.count('=') > PptxPartScanner::maxAttributes || segment.lastIndexOf('>') + 1 > PptxPartScanner::maxTagBytes)
            return false;
        previous = next;
    }
    return true;
}

Part read(const QByteArray &bytes)
{
    // UTF-8 only, declared or not; another encoding or a document type is refused.
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE") || bytes.contains('\0'))
        return {};
    const QByteArray part = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (part.startsWith("<?xml") && part.left(part.indexOf("?>")).contains("encoding")) {
        const QByteArray declaration = part.left(part.indexOf("?>"));
        if (!declaration.contains("\"UTF-8\"") && !declaration.contains("'UTF-8'") && !declaration.contains("\"utf-8\""))
            return {};
    }
    if (!surelyWithinBounds(part))
        return {};
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    Part read{Verdict::events, {}};
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return {Verdict::refused, {}};
        case QXmlStreamReader::StartElement: {
            if (++depth > PptxPartScanner::maxDepth)
                return {Verdict::refused, {}};
            Element element{true, reader.qualifiedName().toString(), {}, {}};
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            read.events.append(std::move(element));
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            read.events.append({false, reader.qualifiedName().toString(), {}, {}});
            break;
        case QXmlStreamReader::Characters:
            read.events.append({false, QString(), {}, reader.text().toString()});
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !libxmlReads(bytes))
        return {};
    return read;
}

std::optional<QString> attribute(const Element &element, const QString &name)
{
    for (const auto &[qualified, value] : element.attributes)
        if (qualified == name)
            return value;
    return std::nullopt;
}

// The deck the reader must give for these parts, or absent when that cannot be told.
class Reading final
{
public:
    explicit Reading(const QHash<QString, QByteArray> &parts) : parts_(parts) {}

    std::optional<PptxNotesParser::ParsedDeck> deck()
    {
        QList<qint64> order = showOrder();
        if (order.isEmpty()) {
            for (auto it = parts_.cbegin(); it != parts_.cend(); ++it)
                if (const auto slide = PptxNotesParser::extractSlideNumber(it.key()))
                    order.append(*slide);
            std::sort(order.begin(), order.end());
        }
        PptxNotesParser::ParsedDeck deck;
        deck.totalPages = order.size();
        qsizetype room = PptxNotesParser::maxDeckNotesLength;
        for (qsizetype index = 0; index < order.size() && sure_; ++index) {
            QString notes = room > 0 ? notesOf(order[index]) : QString();
            notes = TextRules::leftWithinLength(notes, room);
            room -= notes.size();
            deck.notes.insert(index + 1, notes);
        }
        return sure_ ? std::optional(deck) : std::nullopt;
    }

private:
    // Absent for a part not there; unsure ends the reading.
    std::optional<Part> part(const QString &name)
    {
        const auto found = parts_.constFind(name);
        if (found == parts_.constEnd())
            return std::nullopt;
        auto read = read_.constFind(name);
        if (read == read_.constEnd())
            read = read_.insert(name, PptxReference::read(*found));
        if (read->verdict == Verdict::unsure)
            sure_ = false;
        return *read;
    }

    QList<qint64> showOrder()
    {
        const auto presentation = part(QStringLiteral("ppt/presentation.xml"));
        // A refused slide list may come after an error the reader's parser found first.
        if (presentation && presentation->verdict == Verdict::refused)
            sure_ = false;
        if (!presentation || presentation->verdict != Verdict::events)
            return {};
        QStringList ids;
        int depth = 0;
        bool inPresentation = false;
        bool inList = false;
        for (const Element &element : presentation->events) {
            if (!element.start) {
                if (!element.name.isEmpty() && depth-- == 2)
                    inList = false;
                continue;
            }
            ++depth;
            const QString local = localName(element.name);
            if (depth == 1)
                inPresentation = local == u"presentation";
            else if (depth == 2)
                inList = inPresentation && local == u"sldIdLst";
            else if (depth == 3 && inList && local == u"sldId" && ids.size() < PptxNotesParser::maxPages) {
                std::optional<QString> id = attribute(element, QStringLiteral("r:id"));
                for (const auto &[name, value] : element.attributes)
                    if (!id && name.endsWith(u":id"))
                        id = value;
                ids.append(id.value_or(QString::number(ids.size() + 1)));
            }
        }
        QHash<QString, QString> targets;
        const auto rels = part(QStringLiteral("ppt/_rels/presentation.xml.rels"));
        for (const Element &element : rels ? rels->events : QList<Element>()) {
            const auto id = attribute(element, QStringLiteral("Id"));
            const auto target = attribute(element, QStringLiteral("Target"));
            if (element.start && (element.name == u"Relationship" || element.name.endsWith(u":Relationship")) && id && target)
                targets.insert(*id, *target);
        }
        QList<qint64> order;
        for (qsizetype index = 0; index < ids.size(); ++index) {
            const auto target = targets.constFind(ids[index]);
            QString entry = target == targets.constEnd() ? QString() : QString(*target).replace(u'\\', u'/');
            if (!entry.startsWith(u"ppt/")) {
                while (entry.startsWith(u'/'))
                    entry.remove(0, 1);
                if (!entry.startsWith(u"ppt/"))
                    entry.prepend(u"ppt/");
            }
            order.append(target == targets.constEnd() ? index + 1 : PptxNotesParser::extractSlideNumber(entry).value_or(index + 1));
        }
        return order;
    }

    QString notesOf(qint64 slide)
    {
        std::optional<QString> entry = QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(slide);
        const auto rels = part(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide));
        if (rels && rels->verdict == Verdict::events) {
            std::optional<QString> target;
            for (const Element &element : rels->events) {
                const auto type = attribute(element, QStringLiteral("Type"));
                if (!target && element.start && (element.name == u"Relationship" || element.name.endsWith(u":Relationship"))
                    && type && type->toLower().contains(u"/notesslide"))
                    target = attribute(element, QStringLiteral("Target"));
            }
            entry = target ? resolved(*target) : std::nullopt;
        }
        const auto notes = entry ? part(*entry) : std::nullopt;
        return notes && notes->verdict == Verdict::events ? textOf(notes->events) : QString();
    }

    static std::optional<QString> resolved(QString target)
    {
        target.replace(u'\\', u'/');
        if (target.startsWith(u"../")) {
            target = QStringLiteral("ppt/") + target.mid(3);
        } else if (!target.toLower().startsWith(u"ppt/")) {
            while (target.startsWith(u'/'))
                target.remove(0, 1);
            if (!target.toLower().startsWith(u"ppt/"))
                target.prepend(u"ppt/slides/");
        }
        return target.contains(u"..") ? std::nullopt : std::optional(target);
    }

    QString textOf(const QList<Element> &events)
    {
        QStringList paragraphs;
        bool inSp = false, isBody = false, inParagraph = false, inText = false, inField = false, spInParagraph = false;
        QString line;
        for (const Element &element : events) {
            const QString local = localName(element.name);
            if (element.start) {
                if (local == u"sp") {
                    spInParagraph |= inParagraph;
                    inSp = true;
                    isBody = false;
                } else if (local == u"ph" && inSp && attribute(element, QStringLiteral("type")).value_or(QString()).toLower() == u"body") {
                    isBody = true;
                } else if (local == u"p" && inSp) {
                    inParagraph = true;
                    line.clear();
                } else if (local == u"fld" && inParagraph) {
                    inField = true;
                } else if (local == u"t" && inParagraph && !inField) {
                    inText = true;
                } else if (local == u"br" && inParagraph && !inField) {
                    line += u'\n';
                }
            } else if (element.name.isEmpty()) {
                if (inText)
                    line += element.text;
            } else if (local == u"t") {
                inText = false;
            } else if (local == u"fld") {
                inField = false;
            } else if (local == u"p") {
                if (isBody && inParagraph && !TextRules::trimmed(line).isEmpty())
                    paragraphs.append(TextRules::trimmed(line));
                inParagraph = false;
                line.clear();
            } else if (local == u"sp") {
                inSp = false;
                isBody = false;
            }
        }
        const QString text = paragraphs.join(u'\n');
        // The reader stops once the cap is passed; a shape opened inside a paragraph after
        // that point could still have changed what counts.
        if (text.size() > PptxNotesParser::maxSlideNotesLength && spInParagraph)
            sure_ = false;
        return TextRules::leftWithinLength(text, PptxNotesParser::maxSlideNotesLength);
    }

    const QHash<QString, QByteArray> &parts_;
    QHash<QString, Part> read_;
    bool sure_ = true;
};

} // namespace PptxReference
