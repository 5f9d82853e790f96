#include "PptxNotesParser.h"

#include "UnzipRunner.h"
#include "support/Fixtures/PptxBuilder.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace PptxNotesParser {

void PrintTo(const ParsedDeck &deck, std::ostream *out)
{
    *out << "{totalPages " << deck.totalPages;
    for (auto it = deck.notes.cbegin(); it != deck.notes.cend(); ++it)
        *out << ", " << it.key() << ": \"" << it.value().toStdString() << '"';
    *out << '}';
}

void PrintTo(const NotesReference &reference, std::ostream *out)
{
    *out << (reference.readable ? "{readable, " : "{unreadable, ")
         << (reference.entry ? reference.entry->toStdString() : std::string("no entry")) << '}';
}

} // namespace PptxNotesParser

using PptxNotesParser::NotesReference;
using PptxNotesParser::ParsedDeck;

namespace {

ParsedDeck deckOf(const QStringList &notesInOrder)
{
    ParsedDeck deck;
    deck.totalPages = notesInOrder.size();
    for (qsizetype i = 0; i < notesInOrder.size(); ++i)
        deck.notes.insert(i + 1, notesInOrder[i]);
    return deck;
}

QString slideRelsName(qint64 slide)
{
    return QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide);
}

QString notesName(qint64 slide)
{
    return QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(slide);
}

const QString presentationRels = QStringLiteral("ppt/_rels/presentation.xml.rels");

// Every run of the real unzip, recorded.
struct RecordingUnzip
{
    std::vector<QStringList> runs;
    std::mutex lock;

    PptxNotesParser::RunUnzip runner()
    {
        return [this](const QStringList &arguments) {
            {
                std::lock_guard guard(lock);
                runs.push_back(arguments);
            }
            return UnzipRunner()(arguments);
        };
    }
};

class PptxNotesParserTest : public ::testing::Test
{
protected:
    QString write(const PptxBuilder &builder, const QString &name = QStringLiteral("deck.pptx"))
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(builder.write(path)) << name.toStdString();
        return path;
    }

    ParsedDeck parse(const PptxBuilder &builder)
    {
        return PptxNotesParser::parseFile(write(builder), UnzipRunner());
    }

    QTemporaryDir folder;
};

// Slides 3, 1 and 2 in show order, each with its own notes.
PptxBuilder shuffledDeck()
{
    return PptxBuilder::deck({{3, {QStringLiteral("three")}},
                              {1, {QStringLiteral("one")}},
                              {2, {QStringLiteral("two")}}});
}

} // namespace

TEST_F(PptxNotesParserTest, ReadsNotesInShowOrderThroughTheSlideListRelationships)
{
    EXPECT_EQ(parse(shuffledDeck()), deckOf({QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));

    const QString chinese = QStringLiteral("大家好，欢迎来到今天的分享。");
    const PptxBuilder deck = PptxBuilder::deck({{1, {chinese, QStringLiteral("第二段 & <更多>")}}, {2, {}}});
    EXPECT_EQ(parse(deck), deckOf({chinese + u'\n' + QStringLiteral("第二段 & <更多>"), QString()}));
}

TEST_F(PptxNotesParserTest, FallsBackToPositionsAndToTheSlideParts)
{
    struct Case
    {
        const char *name;
        std::function<PptxBuilder()> build;
        QStringList notes;
    };
    const auto withSlideTargets = [](const QStringList &targets) {
        const QStringList ids{QStringLiteral("rId13"), QStringLiteral("rId11"), QStringLiteral("rId12")};
        QList<std::pair<QString, QString>> rels;
        for (qsizetype i = 0; i < targets.size(); ++i)
            rels.append({ids[i], targets[i]});
        return shuffledDeck().set(presentationRels,
                                  PptxBuilder::relationshipsXml(rels, PptxBuilder::slideRelationshipType()));
    };
    const Case cases[] = {
        {"no slide list relationships: positions",
         [] { return shuffledDeck().remove(presentationRels); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"slide list relationships unreadable: positions",
         [] { return shuffledDeck().set(presentationRels, "<Relationships><Relationship"); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"no presentation part: slide parts sorted by number",
         [] {
             return PptxBuilder::deck({{2, {QStringLiteral("two")}}, {10, {QStringLiteral("ten")}},
                                       {1, {QStringLiteral("one")}}})
                 .remove(QStringLiteral("ppt/presentation.xml"));
         },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("ten")}},
        {"slide list names no slide: slide parts sorted by number",
         [] { return shuffledDeck().set(QStringLiteral("ppt/presentation.xml"), PptxBuilder::presentationXml({})); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"absolute part names keep the show order",
         [&] {
             return withSlideTargets({QStringLiteral("/ppt/slides/slide3.xml"), QStringLiteral("/ppt/slides/slide1.xml"),
                                      QStringLiteral("ppt/slides/slide2.xml")});
         },
         {QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}},
        {"backslashes in targets",
         [&] {
             return withSlideTargets({QStringLiteral("slides\\slide3.xml"), QStringLiteral("slides\\slide1.xml"),
                                      QStringLiteral("slides\\slide2.xml")});
         },
         {QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}},
        {"a target naming no slide part takes its position",
         [&] {
             return withSlideTargets({QStringLiteral("../media/image1.png"), QStringLiteral("slides/slide1.xml"),
                                      QStringLiteral("slides/slide2.xml")});
         },
         {QStringLiteral("one"), QStringLiteral("one"), QStringLiteral("two")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.build()), deckOf(c.notes)) << c.name;
}

TEST_F(PptxNotesParserTest, FindsNotesThroughTheSlideRelationshipsAndRefusesEscapingTargets)
{
    struct Case
    {
        const char *name;
        // Absent: slide 1 has no relationships part.
        std::optional<QByteArray> slideRels;
        QString notes;
    };
    const auto pointingAt = PptxBuilder::slideRelationshipsXml;
    // The notes part numbered after the slide is taken only when nothing says otherwise.
    const Case cases[] = {
        {"relative target", pointingAt(QStringLiteral("../notesSlides/notesSlide9.xml")), QStringLiteral("nine")},
        {"absolute part name", pointingAt(QStringLiteral("/ppt/notesSlides/notesSlide9.xml")), QStringLiteral("nine")},
        {"target out of the package", pointingAt(QStringLiteral("../../x.xml")), QString()},
        {"target naming a missing entry", pointingAt(QStringLiteral("../notesSlides/notesSlide42.xml")), QString()},
        {"target holding a pattern", pointingAt(QStringLiteral("../notesSlides/notesSlide*.xml")), QString()},
        {"no notes relationship", pointingAt(QString()), QString()},
        {"unreadable relationships: default", "<Relationships>", QStringLiteral("one")},
        {"no relationships part: default", std::nullopt, QStringLiteral("one")},
    };
    for (const Case &c : cases) {
        RecordingUnzip unzip;
        PptxBuilder deck = PptxBuilder::deck({{1, {QStringLiteral("one")}}, {2, {}}});
        if (c.slideRels)
            deck.set(slideRelsName(1), *c.slideRels);
        else
            deck.remove(slideRelsName(1));
        deck.set(notesName(9), PptxBuilder::notesXml({QStringLiteral("nine")}, 9))
            .set(QStringLiteral("ppt/notesSlides/notesSlide*.xml"),
                 PptxBuilder::notesXml({QStringLiteral("pattern")}, 1));
        EXPECT_EQ(PptxNotesParser::parseFile(write(deck), unzip.runner()), deckOf({c.notes, QString()})) << c.name;
        for (const QStringList &run : unzip.runs)
            EXPECT_FALSE(run.last().contains(u'*')) << c.name;
    }
}

TEST_F(PptxNotesParserTest, ASlideWithoutANotesRelationshipGetsNoOtherSlidesNotes)
{
    // Writers number notes parts in the order they made them, not by slide: here slide 2's
    // notes are notesSlide1.xml and slide 3's notesSlide2.xml, and slide 1 has none.
    const PptxBuilder deck =
        PptxBuilder::deck({{1, {}}, {2, {}}, {3, {}}})
            .set(slideRelsName(2), PptxBuilder::slideRelationshipsXml(QStringLiteral("../notesSlides/notesSlide1.xml")))
            .set(notesName(1), PptxBuilder::notesXml({QStringLiteral("two")}, 2))
            .set(slideRelsName(3), PptxBuilder::slideRelationshipsXml(QStringLiteral("../notesSlides/notesSlide2.xml")))
            .set(notesName(2), PptxBuilder::notesXml({QStringLiteral("three")}, 3));
    EXPECT_EQ(parse(deck), deckOf({QString(), QStringLiteral("two"), QStringLiteral("three")}));
}

TEST_F(PptxNotesParserTest, ASoftLineBreakEndsALineInsideItsParagraph)
{
    const PptxBuilder deck = PptxBuilder::deck({{1, {QStringLiteral("Line one\nline two"), QStringLiteral("第一行\n第二行")}},
                                                {2, {QStringLiteral("\n 前后 \n 留空 \n")}}});
    EXPECT_EQ(parse(deck), deckOf({QStringLiteral("Line one\nline two\n第一行\n第二行"), QStringLiteral("前后 \n 留空")}));
}

TEST_F(PptxNotesParserTest, DamagedArchivesGiveLessData)
{
    const QString notAnArchive = folder.filePath(QStringLiteral("plain.pptx"));
    QFile plain(notAnArchive);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("PK but not really a zip archive");
    plain.close();
    EXPECT_EQ(PptxNotesParser::parseFile(notAnArchive, UnzipRunner()), ParsedDeck());

    const QString truncated = write(shuffledDeck(), QStringLiteral("truncated.pptx"));
    QFile cut(truncated);
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    EXPECT_EQ(PptxNotesParser::parseFile(truncated, UnzipRunner()), ParsedDeck());

    // One entry with a bad checksum: that slide's notes are lost, the rest stands.
    const QString damaged = folder.filePath(QStringLiteral("damaged.pptx"));
    ASSERT_TRUE(shuffledDeck().write(damaged, true));
    ASSERT_TRUE(PptxBuilder::damageEntry(damaged, notesName(1)));
    EXPECT_EQ(PptxNotesParser::parseFile(damaged, UnzipRunner()),
              deckOf({QStringLiteral("three"), QString(), QStringLiteral("two")}));
}

TEST_F(PptxNotesParserTest, MissingFilesAndToolsGiveTheEmptyDeck)
{
    int runs = 0;
    const auto counting = [&](const QStringList &) -> std::optional<QByteArray> {
        ++runs;
        return std::nullopt;
    };
    EXPECT_EQ(PptxNotesParser::parseFile(folder.filePath(QStringLiteral("missing.pptx")), counting), ParsedDeck());
    EXPECT_EQ(PptxNotesParser::parseFile(QString(), counting), ParsedDeck());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(PptxNotesParser::parseFile(folder.path(), UnzipRunner()), ParsedDeck());

    UnzipRunner noTool;
    noTool.program = folder.filePath(QStringLiteral("no-unzip"));
    EXPECT_EQ(PptxNotesParser::parseFile(write(shuffledDeck()), noTool), ParsedDeck());
}

TEST_F(PptxNotesParserTest, ReadsTheListingAsUtf8LinesOfEntryNames)
{
    const QByteArray slide = PptxBuilder::notesXml({QStringLiteral("text")}, 1);
    struct Case
    {
        const char *name;
        std::optional<QByteArray> listing;
        ParsedDeck deck;
    };
    const Case cases[] = {
        {"CR LF lines, blank lines", QByteArray("\r\nppt/slides/slide1.xml\r\n\r\nppt/notesSlides/notesSlide1.xml\r\n"),
         deckOf({QStringLiteral("text")})},
        {"not UTF-8", QByteArray("ppt/slides/slide1.xml\nppt/notesSlides/notesSlide1.xml\n\xff\xfe\n"), {}},
        {"empty", QByteArray(), {}},
        {"failed", std::nullopt, {}},
    };
    const QString path = write(shuffledDeck());
    for (const Case &c : cases) {
        QStringList extracted;
        const auto fake = [&](const QStringList &arguments) -> std::optional<QByteArray> {
            if (arguments.first() == u"-Z1")
                return c.listing;
            extracted.append(arguments.last());
            return arguments.last() == notesName(1) ? std::optional(slide) : std::nullopt;
        };
        EXPECT_EQ(PptxNotesParser::parseFile(path, fake), c.deck) << c.name;
        // Only names from the listing are asked for.
        for (const QString &entry : extracted)
            EXPECT_TRUE(c.listing && c.listing->contains(entry.toUtf8())) << c.name << ' ' << entry.toStdString();
    }
}

TEST_F(PptxNotesParserTest, HandsUnzipAPlainAbsoluteArchivePath)
{
    // unzip would take a leading "-" as an option and expand "*", "?" and "[" in the file
    // name, reading the look-alike decoy instead of (or besides) the deck asked for.
    const PptxBuilder decoy = PptxBuilder::deck({{1, {QStringLiteral("decoy")}}});
    write(decoy, QStringLiteral("deck1.pptx"));
    write(decoy, QStringLiteral("deckX.pptx"));
    const PptxBuilder deck = PptxBuilder::deck({{1, {QStringLiteral("mine")}}});
    const QString names[] = {QStringLiteral("deck[1].pptx"), QStringLiteral("deck?.pptx"),
                             QStringLiteral("deck*.pptx"), QStringLiteral("-deck.pptx")};
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    for (const QString &name : names) {
        write(deck, name);
        RecordingUnzip unzip;
        EXPECT_EQ(PptxNotesParser::parseFile(name, unzip.runner()), deckOf({QStringLiteral("mine")}))
            << name.toStdString();
        ASSERT_FALSE(unzip.runs.empty());
        for (const QStringList &run : unzip.runs)
            EXPECT_TRUE(run[1].startsWith(u'/')) << run.join(u' ').toStdString();
    }
    QDir::setCurrent(previous);
}

TEST_F(PptxNotesParserTest, ParsesSeveralFilesAtOnce)
{
    const QString path = write(shuffledDeck());
    QList<QFuture<ParsedDeck>> parses;
    for (int i = 0; i < 4; ++i)
        parses.append(QtConcurrent::run([path] { return PptxNotesParser::parseFile(path, UnzipRunner()); }));
    for (QFuture<ParsedDeck> &parse : parses)
        EXPECT_EQ(parse.result(), deckOf({QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));
}

TEST(PptxNotesParts, SlideNumbersOfEntryNames)
{
    struct Case { QString entry; std::optional<qint64> number; };
    const Case cases[] = {
        {QStringLiteral("ppt/slides/slide7.xml"), 7},
        {QStringLiteral("ppt/slides/slide007.xml"), 7},
        {QStringLiteral("ppt/slides/slide9223372036854775807.xml"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("ppt/slides/slide9223372036854775808.xml"), std::nullopt},
        {QStringLiteral("ppt/slides/slide1.xml.rels"), std::nullopt},
        {QStringLiteral("ppt/slides/slideA.xml"), std::nullopt},
        {QStringLiteral("ppt/slides/slide.xml"), std::nullopt},
        {QStringLiteral("ppt/slides/slide+1.xml"), std::nullopt},
        {QStringLiteral("ppt/slides/slide\uFF11.xml"), std::nullopt},
        {QStringLiteral("PPT/slides/slide1.xml"), std::nullopt},
        {QStringLiteral("ppt/slides/_rels/slide1.xml"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PptxNotesParser::extractSlideNumber(c.entry), c.number) << c.entry.toStdString();
}

TEST(PptxNotesParts, SlideListIdentifiers)
{
    const QByteArray rels = PptxBuilder::relationshipsXml(
        {{QStringLiteral("a"), QStringLiteral("slides/slide5.xml")},
         {QStringLiteral("b"), QStringLiteral("slides/slide6.xml")},
         {QStringLiteral("b"), QStringLiteral("slides/slide4.xml")}},
        PptxBuilder::slideRelationshipType());
    // r:id first, then any other "…:id", else a placeholder that keeps the position; a later
    // duplicate relationship replaces an earlier one.
    const QByteArray slideList = "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\" xmlns:x=\"x\"><p:sldIdLst>"
                                 "<p:sldId id=\"256\" x:id=\"b\" r:id=\"a\"/>"
                                 "<sldId x:id=\"b\"/>"
                                 "<q:sldId xmlns:q=\"q\" id=\"9\"/>"
                                 "<p:sldIdLst2 r:id=\"a\"/>"
                                 "</p:sldIdLst></p:presentation>";
    EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers(slideList, rels), (QList<qint64>{5, 4, 3}));
    EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers(slideList, std::nullopt), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers("<p:presentation/>", rels), QList<qint64>());
}

TEST(PptxNotesParts, NotesEntriesOfSlideRelationships)
{
    struct Case { QString target; std::optional<QString> entry; };
    const Case cases[] = {
        {QStringLiteral("../notesSlides/notesSlide9.xml"), QStringLiteral("ppt/notesSlides/notesSlide9.xml")},
        {QStringLiteral("..\\notesSlides\\notesSlide9.xml"), QStringLiteral("ppt/notesSlides/notesSlide9.xml")},
        {QStringLiteral("/ppt/notesSlides/notesSlide3.xml"), QStringLiteral("ppt/notesSlides/notesSlide3.xml")},
        {QStringLiteral("PPT/notesSlides/n.xml"), QStringLiteral("PPT/notesSlides/n.xml")},
        {QStringLiteral("notes.xml"), QStringLiteral("ppt/slides/notes.xml")},
        {QStringLiteral("//notes.xml"), QStringLiteral("ppt/slides/notes.xml")},
        {QStringLiteral("../../x.xml"), std::nullopt},
        {QStringLiteral("/../x.xml"), std::nullopt},
        {QStringLiteral("ppt/notesSlides/../../x.xml"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PptxNotesParser::resolveNotesEntry(PptxBuilder::slideRelationshipsXml(c.target)),
                  (NotesReference{true, c.entry}))
            << c.target.toStdString();

    // The first notes relationship counts, by a case-blind look at its type; one without a
    // target is passed over.
    const QByteArray several = "<Relationships>"
                               "<Relationship Id=\"1\" Type=\"x/NotesSlide\"/>"
                               "<Relationship Id=\"2\" Type=\"x/NOTESSLIDE\" Target=\"../n/a.xml\"/>"
                               "<Relationship Id=\"3\" Type=\"x/notesSlide\" Target=\"../n/b.xml\"/>"
                               "</Relationships>";
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry(several), (NotesReference{true, QStringLiteral("ppt/n/a.xml")}));
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry(several + "<extra/>"), NotesReference());
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry(PptxBuilder::slideRelationshipsXml(QString())),
              (NotesReference{true, std::nullopt}));
}

TEST(PptxNotesParts, NotesTextComesFromTheBodyPlaceholderOnly)
{
    const auto notes = [](const QString &shapes) {
        return (QStringLiteral("<p:notes xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree>") + shapes
                + QStringLiteral("</p:spTree></p:cSld></p:notes>"))
            .toUtf8();
    };
    const auto shape = [](const QString &type, const QString &paragraphs) {
        return QStringLiteral("<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"%1\"/></p:nvPr></p:nvSpPr><p:txBody>%2</p:txBody></p:sp>")
            .arg(type, paragraphs);
    };
    struct Case { const char *name; QByteArray part; QString text; };
    const Case cases[] = {
        {"paragraphs trimmed, empty ones dropped, joined with LF",
         notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>  A  </a:t></a:r></a:p><a:p></a:p>"
                                                            "<a:p><a:r><a:t> </a:t></a:r></a:p><a:p><a:r><a:t>B</a:t></a:r></a:p>"))),
         QStringLiteral("A\nB")},
        {"fields left out",
         notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>Hello</a:t></a:r><a:fld id=\"f\" type=\"slidenum\">"
                                                            "<a:t>3</a:t></a:fld></a:p>"))),
         QStringLiteral("Hello")},
        {"a break ends a line, a tab adds nothing",
         notes(shape(QStringLiteral("BODY"), QStringLiteral("<a:p><a:r><a:t>上</a:t></a:r><a:br/><a:r><a:t>下</a:t></a:r>"
                                                            "<a:r><a:tab/><a:t>&amp;尾</a:t></a:r></a:p>"))),
         QStringLiteral("上\n下&尾")},
        {"trimmed at the paragraph's ends only; a paragraph of breaks is empty",
         notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:br/><a:r><a:t> A </a:t></a:r><a:br><a:rPr/></a:br>"
                                                            "<a:r><a:t> B </a:t></a:r><a:br/></a:p><a:p><a:br/><a:br/></a:p>"
                                                            "<a:p><a:r><a:t>C</a:t></a:r></a:p>"))),
         QStringLiteral("A \n B\nC")},
        {"other placeholders and shapes ignored",
         notes(shape(QStringLiteral("sldNum"), QStringLiteral("<a:p><a:r><a:t>7</a:t></a:r></a:p>"))
               + shape(QStringLiteral("sldImg"), QStringLiteral("<a:p><a:r><a:t>image</a:t></a:r></a:p>"))
               + QStringLiteral("<p:sp><p:txBody><a:p><a:r><a:t>free</a:t></a:r></a:p></p:txBody></p:sp>")
               + shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>kept</a:t></a:r></a:p>"))
               + QStringLiteral("<a:p><a:r><a:t>outside a shape</a:t></a:r></a:p>")),
         QStringLiteral("kept")},
        {"malformed part", notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>lost</a:t></a:r></a:p>"))).chopped(3),
         QString()},
        {"undeclared entity", notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>&nbsp;</a:t></a:r></a:p>"))),
         QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PptxNotesParser::extractNotesText(c.part), c.text) << c.name;
}
