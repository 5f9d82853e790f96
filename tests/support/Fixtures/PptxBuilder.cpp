#include "PptxBuilder.h"

#include "ProcessRunner.h"
#include "ProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const char *const xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char *const drawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char *const relationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char *const presentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main";

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString rootAttributes()
{
    return QStringLiteral(" xmlns:a=\"%1\" xmlns:r=\"%2\" xmlns:p=\"%3\"")
        .arg(QLatin1String(drawingNs), QLatin1String(relationshipsNs), QLatin1String(presentationNs));
}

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

QByteArray PptxBuilder::presentationXml(const QStringList &relationshipIds)
{
    QString xml = QLatin1String(xmlDeclaration) + QStringLiteral("<p:presentation") + rootAttributes()
        + QStringLiteral("><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdMaster\"/>"
                         "</p:sldMasterIdLst><p:sldIdLst>");
    qint64 id = 256;
    for (const QString &relationshipId : relationshipIds)
        xml += QStringLiteral("<p:sldId id=\"%1\" r:id=\"%2\"/>").arg(id++).arg(escaped(relationshipId));
    xml += QStringLiteral("</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/></p:presentation>");
    return xml.toUtf8();
}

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

QByteArray PptxBuilder::notesXml(const QStringList &bodyParagraphs, qint64 slideNumber)
{
    QString body = QStringLiteral("<p:txBody><a:bodyPr/><a:lstStyle/>");
    // A line feed inside a paragraph is a soft line break, as presentation programs write it.
    for (const QString &paragraph : bodyParagraphs) {
        QStringList runs;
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

PptxBuilder PptxBuilder::deck(const QList<Slide> &slidesInShowOrder)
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
    builder.set(QStringLiteral("ppt/presentation.xml"), presentationXml(ids));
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

PptxBuilder &PptxBuilder::set(const QString &entryName, const QByteArray &content)
{
    for (auto &part : parts_) {
        if (part.first == entryName) {
            part.second = content;
            return *this;
        }
    }
    parts_.append({entryName, content});
    return *this;
}

PptxBuilder &PptxBuilder::remove(const QString &entryName)
{
    parts_.removeIf([&](const auto &part) { return part.first == entryName; });
    return *this;
}

QStringList PptxBuilder::entryNames() const
{
    QStringList names;
    for (const auto &part : parts_)
        names.append(part.first);
    return names;
}

bool PptxBuilder::write(const QString &archivePath, bool store) const
{
    QTemporaryDir staging;
    if (!staging.isValid())
        return false;
    for (const auto &[name, content] : parts_) {
        const QString path = staging.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    QFile::remove(archivePath);
    // Names come on standard input and are taken literally (-nw), "[Content_Types].xml" too.
    ProcessOptions options;
    options.workingDirectory = staging.path();
    options.standardInput = entryNames().join(u'\n').toUtf8() + '\n';
    options.timeout = 30;
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-nw")};
    if (store)
        arguments.append(QStringLiteral("-0"));
    arguments << QStringLiteral("-@") << QFileInfo(archivePath).absoluteFilePath();
    return ProcessRunner::run(ProgramPaths::standard().zip, arguments, options).succeeded();
}

bool PptxBuilder::damageEntry(const QString &archivePath, const QString &entryName)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // Local file header: signature, 22 bytes of fields, name length, extra length, name, extra, data.
    const QByteArray name = entryName.toUtf8();
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        if (at + 30 > bytes.size())
            break;
        const auto field = [&](qsizetype offset) {
            return int(uchar(bytes[at + offset])) | int(uchar(bytes[at + offset + 1])) << 8;
        };
        const int nameLength = field(26);
        const int extraLength = field(28);
        if (bytes.mid(at + 30, nameLength) != name)
            continue;
        const qsizetype data = at + 30 + nameLength + extraLength;
        if (data >= bytes.size())
            return false;
        bytes[data] = char(bytes[data] ^ 0x55);
        return file.seek(0) && file.write(bytes) == bytes.size();
    }
    return false;
}
