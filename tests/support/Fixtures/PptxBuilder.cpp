/*
 * Generates the XML parts of a small presentation, keeps them in an ordered list and packs them
 * with libzip. The static XML functions make single parts; deck() and slidesNamingNotes() combine
 * them into a builder, which callers can still change through set(), remove() and encrypt() before
 * write(). The list and the name index must agree at all times, since lookups go through the
 * index. damageEntry() and declareSize() work afterwards on the finished file, patching bytes at
 * offsets fixed by the ZIP format.
 */
#include "PptxBuilder.h"

#include <QFile>
#include <zip.h>

namespace {

const char *const xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char *const drawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char *const relationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char *const presentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main";

// Escapes double quotes as well as angle brackets and ampersands, so the result fits both element
// text and the double-quoted attributes used here.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString rootAttributes()
{
    return QStringLiteral(" xmlns:a=\"%1\" xmlns:r=\"%2\" xmlns:p=\"%3\"")
        .arg(QLatin1String(drawingNs), QLatin1String(relationshipsNs), QLatin1String(presentationNs));
}

// The last arg call fills its three places in one pass, so a "%1" inside the body text is kept as
// text and not taken for a place.
QString placeholderShape(int id, const QString &name, const QString &type, const QString &body)
{
    return QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id=\"%1\" name=\"%2\"/><p:cNvSpPr/>"
                          "<p:nvPr><p:ph type=\"%3\"/></p:nvPr></p:nvSpPr><p:spPr/>%4</p:sp>")
        .arg(id).arg(name, type, body);
}

} // namespace

QString PptxBuilder::slideRelationshipType()
{
    return QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide");
}

QString PptxBuilder::notesRelationshipType()
{
    return QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide");
}

// Slides get consecutive identifiers in list order, and sections take them up again from the
// start. With three slides and sizes {2, 1}, section 1 lists 256 and 257 and section 2 lists 258.
// The sizes are not checked against the number of slides, so they have to add up to it.
QByteArray PptxBuilder::presentationXml(const QStringList &relationshipIds, const QList<qsizetype> &sectionSizes)
{
    QString xml = QLatin1String(xmlDeclaration) + QStringLiteral("<p:presentation") + rootAttributes()
        + QStringLiteral("><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdMaster\"/>"
                         "</p:sldMasterIdLst><p:sldIdLst>");
    // The format allows no slide identifier below 256.
    constexpr qint64 firstId = 256;
    qint64 id = firstId;
    for (const QString &relationshipId : relationshipIds)
        xml += QStringLiteral("<p:sldId id=\"%1\" r:id=\"%2\"/>").arg(id++).arg(escaped(relationshipId));
    xml += QStringLiteral("</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/>");
    if (!sectionSizes.isEmpty()) {
        // Each section names its slides by the same identifiers as the slide list.
        xml += QStringLiteral("<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst "
                              "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\">");
        // Restarting the count makes the section entries repeat the identifiers given out in the
        // slide list above.
        id = firstId;
        for (qsizetype section = 0; section < sectionSizes.size(); ++section) {
            xml += QStringLiteral("<p14:section name=\"Section %1\" id=\"{0000000%1-0000-0000-0000-000000000000}\">"
                                  "<p14:sldIdLst>")
                       .arg(section + 1);
            for (qsizetype slide = 0; slide < sectionSizes[section]; ++slide)
                xml += QStringLiteral("<p14:sldId id=\"%1\"/>").arg(id++);
            xml += QStringLiteral("</p14:sldIdLst></p14:section>");
        }
        xml += QStringLiteral("</p14:sectionLst></p:ext></p:extLst>");
    }
    xml += QStringLiteral("</p:presentation>");
    return xml.toUtf8();
}

// Every relationship in the part gets the same type; a mixed part such as a slide's needs
// slideRelationshipsXml().
QByteArray PptxBuilder::relationshipsXml(const QList<std::pair<QString, QString>> &idsAndTargets,
                                         const QString &type)
{
    QString xml = QLatin1String(xmlDeclaration)
        + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (const auto &[id, target] : idsAndTargets)
        xml += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
                   .arg(escaped(id), escaped(type), escaped(target));
    xml += QStringLiteral("</Relationships>");
    return xml.toUtf8();
}

// An empty target leaves out the notes relationship, which is how a slide without notes is
// expressed; the layout relationship is written either way.
QByteArray PptxBuilder::slideRelationshipsXml(const QString &notesTarget)
{
    QString xml = QLatin1String(xmlDeclaration)
        + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                         "2006/relationships/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>");
    if (!notesTarget.isEmpty())
        xml += QStringLiteral("<Relationship Id=\"rId2\" Type=\"%1\" Target=\"%2\"/>")
                   .arg(notesRelationshipType(), escaped(notesTarget));
    xml += QStringLiteral("</Relationships>");
    return xml.toUtf8();
}

// The notes text sits in the body placeholder, between a slide image and a slide number
// placeholder. The number is text too, so a reader has to choose by placeholder type to get the
// notes alone.
QByteArray PptxBuilder::notesXml(const QStringList &bodyParagraphs, qint64 slideNumber)
{
    QString body = QStringLiteral("<p:txBody><a:bodyPr/><a:lstStyle/>");
    // A line feed inside a paragraph is a soft line break, as presentation programs write it.
    for (const QString &paragraph : bodyParagraphs) {
        QStringList runs;
        // "a\nb" becomes two runs with a break between them. An empty paragraph still splits into
        // one empty string, so it gives a paragraph holding one empty run.
        for (const QString &line : paragraph.split(u'\n'))
            runs.append(QStringLiteral("<a:r><a:rPr lang=\"zh-CN\" altLang=\"en-US\"/><a:t>%1</a:t></a:r>").arg(escaped(line)));
        body += QStringLiteral("<a:p>") + runs.join(QStringLiteral("<a:br><a:rPr lang=\"en-US\"/></a:br>"))
            + QStringLiteral("</a:p>");
    }
    body += QStringLiteral("</p:txBody>");
    const QString number = QStringLiteral(
        "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:fld id=\"{B1C2}\" type=\"slidenum\">"
        "<a:rPr lang=\"en-US\"/><a:t>%1</a:t></a:fld><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody>")
        .arg(slideNumber);
    const QString xml = QLatin1String(xmlDeclaration) + QStringLiteral("<p:notes") + rootAttributes()
        + QStringLiteral("><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                         "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>")
        + placeholderShape(2, QStringLiteral("Slide Image Placeholder 1"), QStringLiteral("sldImg"), QString())
        + placeholderShape(3, QStringLiteral("Notes Placeholder 2"), QStringLiteral("body"), body)
        + placeholderShape(4, QStringLiteral("Slide Number Placeholder 3"), QStringLiteral("sldNum"), number)
        + QStringLiteral("</p:spTree></p:cSld></p:notes>");
    return xml.toUtf8();
}

QByteArray PptxBuilder::slideXml()
{
    const QString xml = QLatin1String(xmlDeclaration) + QStringLiteral("<p:sld") + rootAttributes()
        + QStringLiteral("><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                         "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>")
        + placeholderShape(2, QStringLiteral("Title 1"), QStringLiteral("title"),
                           QStringLiteral("<p:txBody><a:bodyPr/><a:p><a:r><a:t>Slide title</a:t></a:r></a:p></p:txBody>"))
        + QStringLiteral("</p:spTree></p:cSld></p:sld>");
    return xml.toUtf8();
}

// The list order decides the show order, while the number only names the files. Slides numbered 3
// and 1 are listed as rId13 for slide3.xml, then rId11 for slide1.xml, so a reader that goes by
// file names gets the order wrong.
PptxBuilder PptxBuilder::deck(const QList<Slide> &slidesInShowOrder, const QList<qsizetype> &sectionSizes)
{
    PptxBuilder builder;
    builder.set(QStringLiteral("[Content_Types].xml"),
                QByteArray(xmlDeclaration)
                    + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    QStringList ids;
    QList<std::pair<QString, QString>> targets;
    for (const Slide &slide : slidesInShowOrder) {
        ids.append(QStringLiteral("rId%1").arg(slide.number + 10));
        targets.append({ids.last(), QStringLiteral("slides/slide%1.xml").arg(slide.number)});
    }
    builder.set(QStringLiteral("ppt/presentation.xml"), presentationXml(ids, sectionSizes));
    builder.set(QStringLiteral("ppt/_rels/presentation.xml.rels"), relationshipsXml(targets, slideRelationshipType()));
    for (const Slide &slide : slidesInShowOrder) {
        const QString notesName = QStringLiteral("notesSlide%1.xml").arg(slide.number);
        builder.set(QStringLiteral("ppt/slides/slide%1.xml").arg(slide.number), slideXml());
        builder.set(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide.number),
                    slideRelationshipsXml(slide.notes.isEmpty() ? QString()
                                                                : QStringLiteral("../notesSlides/") + notesName));
        if (!slide.notes.isEmpty())
            builder.set(QStringLiteral("ppt/notesSlides/") + notesName, notesXml(slide.notes, slide.number));
    }
    return builder;
}

// Starts from an empty deck for its content types, then replaces its two presentation parts.
// notesPartOf may return one name for several slides, which makes them share a notes part.
PptxBuilder PptxBuilder::slidesNamingNotes(int slides, const std::function<QString(int slide)> &notesPartOf)
{
    PptxBuilder deck = PptxBuilder::deck({});
    QStringList ids;
    QList<std::pair<QString, QString>> targets;
    for (int slide = 1; slide <= slides; ++slide) {
        ids.append(QStringLiteral("rId%1").arg(slide));
        targets.append({ids.last(), QStringLiteral("slides/slide%1.xml").arg(slide)});
        deck.set(QStringLiteral("ppt/slides/slide%1.xml").arg(slide), slideXml())
            .set(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide),
                 slideRelationshipsXml(QStringLiteral("../notesSlides/") + notesPartOf(slide)));
    }
    // Both names exist already from the empty deck, so these calls swap the content and the parts
    // stay ahead of the slides in the archive.
    return deck.set(QStringLiteral("ppt/presentation.xml"), presentationXml(ids))
        .set(QStringLiteral("ppt/_rels/presentation.xml.rels"), relationshipsXml(targets, slideRelationshipType()));
}

PptxBuilder &PptxBuilder::set(const QString &entryName, const QByteArray &content)
{
    return setRawName(entryName.toUtf8(), content);
}

// Setting a name again replaces only its content: the part keeps its place in the archive and its
// encrypted mark. Names are therefore unique within a builder.
PptxBuilder &PptxBuilder::setRawName(const QByteArray &entryName, const QByteArray &content)
{
    if (const auto found = positions_.constFind(entryName); found != positions_.constEnd()) {
        parts_[*found].content = content;
        return *this;
    }
    // The size before the append is the index the new part will have, so this line has to come
    // first.
    positions_.insert(entryName, parts_.size());
    parts_.append({entryName, content});
    return *this;
}

PptxBuilder &PptxBuilder::remove(const QString &entryName)
{
    const auto found = positions_.constFind(entryName.toUtf8());
    if (found == positions_.constEnd())
        return *this;
    parts_.removeAt(*found);
    // Removing a part moves all later ones down by one, so their stored positions are rebuilt. An
    // unknown name returns earlier and changes nothing.
    positions_.clear();
    for (qsizetype position = 0; position < parts_.size(); ++position)
        positions_.insert(parts_[position].name, position);
    return *this;
}

// Marks a part that has been set already; an unknown name is ignored, so call this after set().
PptxBuilder &PptxBuilder::encrypt(const QString &entryName)
{
    if (const auto found = positions_.constFind(entryName.toUtf8()); found != positions_.constEnd())
        parts_[*found].encrypted = true;
    return *this;
}

// An existing file at the path is replaced. Each failure path discards the archive, which frees
// libzip's handle without writing the pending entries.
bool PptxBuilder::write(const QString &archivePath, bool store) const
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const Part &part : parts_) {
        // The parts outlive the archive's closing, which is when they are read.
        zip_source_t *source = zip_source_buffer(archive, part.content.constData(), zip_uint64_t(part.content.size()), 0);
        // Guessing the encoding lets names from setRawName() through even when they are not UTF-8.
        const zip_int64_t index = source ? zip_file_add(archive, part.name.constData(), source, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0) {
            // The archive takes over the source only when adding succeeds, so after a failure it
            // must be freed here; the later failure paths must not free it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if ((store && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            || (part.encrypted && zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, "not given") != 0)) {
            zip_discard(archive);
            return false;
        }
    }
    // The data is compressed and written during this call, and a failed close leaves the archive
    // open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

namespace {

// ZIP fields are little-endian: bytes 34 12 read as 0x1234. Without the uchar casts, bytes from
// 0x80 up could be sign-extended and spoil the result. The caller ensures that both bytes exist.
int field16(const QByteArray &bytes, qsizetype at)
{
    return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8;
}

void setField32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Where an entry's local header and its central directory header begin, found by name.
struct Headers
{
    // -1 means that no such header was found.
    qsizetype local = -1;
    qsizetype central = -1;
};

Headers headersOf(const QByteArray &bytes, const QByteArray &name)
{
    // Signature, fixed fields up to the name length, the offset of the name.
    struct Kind { const char *signature; qsizetype nameLength; qsizetype name; qsizetype Headers::*found; };
    // A local header has its name length at byte 26 and its name at 30; a central directory header
    // has them at 28 and 46.
    const Kind kinds[] = {{"PK\x03\x04", 26, 30, &Headers::local}, {"PK\x01\x02", 28, 46, &Headers::central}};
    Headers headers;
    for (const Kind &kind : kinds) {
        // The signature bytes can also occur inside entry data or belong to another entry, so the
        // search goes on until the name matches too.
        for (qsizetype at = bytes.indexOf(kind.signature); at >= 0; at = bytes.indexOf(kind.signature, at + 4)) {
            // The bounds check comes first: it guarantees that the length field, which lies before
            // the name, can be read.
            if (at + kind.name <= bytes.size() && bytes.mid(at + kind.name, field16(bytes, at + kind.nameLength)) == name) {
                headers.*kind.found = at;
                break;
            }
        }
    }
    return headers;
}

// The change must keep the length, as the file is overwritten from the start and never truncated.
// When it returns false, nothing is written.
bool rewrite(const QString &archivePath, const std::function<bool(QByteArray &)> &change)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    return change(bytes) && file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

bool PptxBuilder::damageEntry(const QString &archivePath, const QString &entryName)
{
    return rewrite(archivePath, [&](QByteArray &bytes) {
        const Headers headers = headersOf(bytes, entryName.toUtf8());
        if (headers.local < 0)
            return false;
        // Local header: 30 bytes of fields, then the name and the extra field, then the data.
        const qsizetype data = headers.local + 30 + field16(bytes, headers.local + 26) + field16(bytes, headers.local + 28);
        // For a five-letter name and no extra field the data begins 35 bytes after the header. The
        // entry must not be empty, or this offset belongs to whatever follows it.
        if (data >= bytes.size())
            return false;
        // XOR with a nonzero value changes the byte whatever it was.
        bytes[data] = char(bytes[data] ^ 0x55);
        return true;
    });
}

bool PptxBuilder::declareSize(const QString &archivePath, const QString &entryName, quint32 size)
{
    return rewrite(archivePath, [&](QByteArray &bytes) {
        const Headers headers = headersOf(bytes, entryName.toUtf8());
        // Both headers must be found before either is touched, so the two declared sizes cannot
        // end up different.
        if (headers.local < 0 || headers.central < 0)
            return false;
        // The inflated size is at byte 22 of the local header and at byte 24 of the central one;
        // the compressed size beside it stays.
        setField32(bytes, headers.local + 22, size);
        setField32(bytes, headers.central + 24, size);
        return true;
    });
}
