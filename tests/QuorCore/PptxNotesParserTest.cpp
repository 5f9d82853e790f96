/*
 * Tests the reading of speaker notes out of PowerPoint archives at two levels. The fixture tests
 * work on files in a temporary folder, nearly all built with PptxBuilder, run parseFile or
 * parseData on them and compare the ParsedDeck with one made by deckOf. The plain tests hand bytes
 * or entry names straight to extractSlideNumber, extractOrderedSlideNumbers, resolveNotesEntry and
 * extractNotesText, and need no file. Decks are keyed by position in the show, counted from 1, not
 * by slide number; shuffledDeck keeps the two apart so that mixing them up shows. Limits are taken
 * from the constants of the parser and the scanner, so the expected values follow when a limit
 * changes.
 */
#include "PptxNotesParser.h"
#include "PptxPartScanner.h"

#include "support/Fixtures/NodeHarness.h"
#include "support/Fixtures/PptxBuilder.h"
#include "support/Fixtures/SampleCharacters.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace PptxNotesParser {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// ParsedDeck. Moved to the unnamed namespace below, it would no longer be picked up and a failed
// comparison would not print the notes.
void PrintTo(const ParsedDeck &deck, std::ostream *out)
{
    *out << "{totalPages " << deck.totalPages;
    // Iterators rather than a range-based loop, because the position (the key) is needed as well
    // as the text.
    for (auto it = deck.notes.cbegin(); it != deck.notes.cend(); ++it)
        *out << ", " << it.key() << ": \"" << it.value().toStdString() << '"';
    *out << '}';
}

// Keeps two outcomes apart in failure messages: "{readable, no entry}" means the relationships
// were read and name no usable notes part, while "{unreadable, no entry}" means they could not be
// read at all. The parser treats a slide differently in the two cases.
void PrintTo(const NotesReference &reference, std::ostream *out)
{
    *out << (reference.readable ? "{readable, " : "{unreadable, ")
         << (reference.entry ? reference.entry->toStdString() : std::string("no entry")) << '}';
}

} // namespace PptxNotesParser

using PptxNotesParser::NotesReference;
using PptxNotesParser::ParsedDeck;

namespace {

// Builds the expected deck from the notes in show order. An empty string still gets its key:
// deckOf({"one", QString()}) has totalPages 2 and the entries 1: "one" and 2: "", so a slide
// without notes is listed as empty, not left out.
ParsedDeck deckOf(const QStringList &notesInOrder)
{
    ParsedDeck deck;
    deck.totalPages = notesInOrder.size();
    for (qsizetype i = 0; i < notesInOrder.size(); ++i)
        deck.notes.insert(i + 1, notesInOrder[i]);
    return deck;
}

// Takes the number in the slide part's name, which is not the position in the show: in
// shuffledDeck slide 3 stands at position 1.
QString slideRelsName(qint64 slide)
{
    return QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide);
}

// For slide N this is also the name the parser tries by default when the slide's relationships
// part is missing or unreadable.
QString notesName(qint64 slide)
{
    return QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(slide);
}

// Tests replace, remove or encrypt these two parts to push the parser from the slide list to
// positions, or from there to the plain slide parts.
const QString presentationName = QStringLiteral("ppt/presentation.xml");
const QString presentationRels = QStringLiteral("ppt/_rels/presentation.xml.rels");

class PptxNotesParserTest : public ::testing::Test
{
protected:
    // Returns the path even when writing failed: the ASSERT macros need a function returning void,
    // so the failure is recorded with EXPECT and the test goes on. Calls with the default name
    // share one file, so a test that needs two decks side by side has to name them.
    QString write(const PptxBuilder &builder, const QString &name = QStringLiteral("deck.pptx"), bool store = false)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(builder.write(path, store)) << name.toStdString();
        return path;
    }

    // Writes to the default deck.pptx, so every call replaces the deck of the call before it.
    ParsedDeck parse(const PptxBuilder &builder) { return PptxNotesParser::parseFile(write(builder)); }

    // GoogleTest makes a new fixture object for each test, so each one starts with an empty
    // folder, which is removed with its files when the test ends.
    QTemporaryDir folder;
};

// Elements nested past what the part scanner lets through.
QByteArray tooDeep()
{
    // One level too many by itself, so the result is past the bound wherever it is put, inside
    // another element or after the root.
    constexpr int depth = PptxPartScanner::maxDepth + 1;
    return QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth);
}

// Slides 3, 1 and 2 in show order, each with its own notes.
PptxBuilder shuffledDeck()
{
    // Every slide's text spells its own number, so the expected lists tell which rule gave the
    // order: three, one, two is the show order, and one, two, three is what positions or sorted
    // slide parts give. The slide list names the slides by rId13, rId11 and rId12, in this order.
    return PptxBuilder::deck({{3, {QStringLiteral("three")}},
                              {1, {QStringLiteral("one")}},
                              {2, {QStringLiteral("two")}}});
}

QByteArray contents(const QString &path)
{
    // A file that cannot be opened gives empty bytes and no failure of its own; the comparison
    // made with the result has to show it.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A notes part of these shapes, and a shape with a placeholder of this type.
QByteArray notesPart(const QString &shapes)
{
    // The prefixes are bound to one-letter namespace names, which is enough for these tests: the
    // parts are matched by their prefixed or local names, not by the real namespace addresses.
    return (QStringLiteral("<p:notes xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree>") + shapes
            + QStringLiteral("</p:spTree></p:cSld></p:notes>"))
        .toUtf8();
}

QString shapeXml(const QString &type, const QString &paragraphs)
{
    // Both values go in with a single arg() call, which fills the two places in one pass. Chained
    // calls would scan the inserted text again and replace any "%2" found in it.
    return QStringLiteral("<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"%1\"/></p:nvPr></p:nvSpPr><p:txBody>%2</p:txBody></p:sp>")
        .arg(type, paragraphs);
}

QString paragraphXml(const QString &text)
{
    // Escaping lets a test pass any text, such as "a & b", and still get well-formed XML. Tests
    // that need markup inside a paragraph, such as breaks or fields, write the XML themselves.
    return QStringLiteral("<a:p><a:r><a:t>%1</a:t></a:r></a:p>").arg(text.toHtmlEscaped());
}

// The body placeholder's paragraphs.
QByteArray bodyNotes(const QStringList &paragraphs)
{
    // All paragraphs go into one body shape, so bodyNotes({"a", "b"}) should read back as "a", a
    // line feed and "b".
    QString xml;
    for (const QString &paragraph : paragraphs)
        xml += paragraphXml(paragraph);
    return notesPart(shapeXml(QStringLiteral("body"), xml));
}

} // namespace

// The slide list gives relationship ids and the relationships turn them into slide parts, so
// position 1 holds the notes of slide 3. Both ways in, a path and bytes in memory, have to agree.
TEST_F(PptxNotesParserTest, ReadsNotesInShowOrderThroughTheSlideListRelationships)
{
    const ParsedDeck shuffled = deckOf({QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")});
    const QString path = write(shuffledDeck());
    EXPECT_EQ(PptxNotesParser::parseFile(path), shuffled);
    // The same archive from memory.
    EXPECT_EQ(PptxNotesParser::parseData(contents(path)), shuffled);

    const QString chinese = QStringLiteral("大家好，欢迎来到今天的分享。");
    // Two paragraphs of one slide come back as two lines, and "&", "<" and ">" have to survive the
    // escaping in the part. Slide 2 has no notes and still counts as a page.
    const PptxBuilder deck = PptxBuilder::deck({{1, {chinese, QStringLiteral("第二段 & <更多>")}}, {2, {}}});
    EXPECT_EQ(parse(deck), deckOf({chinese + u'\n' + QStringLiteral("第二段 & <更多>"), QString()}));
}

// There are two steps down from the normal path. With a readable slide list but no usable
// relationships, the n-th listed slide is taken to be slide n. With no usable slide list, the
// slide parts present in the archive are sorted by number.
TEST_F(PptxNotesParserTest, FallsBackToPositionsAndToTheSlideParts)
{
    struct Case
    {
        const char *name;
        // Held as a function so that a deck is built just when its case runs, and so that a case
        // can call withSlideTargets.
        std::function<PptxBuilder()> build;
        QStringList notes;
    };
    // Swaps in relationships with other targets but the same ids, in show order: targets[0]
    // belongs to rId13, the first listed slide, targets[1] to rId11 and targets[2] to rId12. There
    // are three ids, so no more than three targets may be passed.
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
        {"slide list relationships password-protected: positions",
         [] { return shuffledDeck().encrypt(presentationRels); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"no presentation part: slide parts sorted by number",
         [] {
             // The number 10 tells numeric order from text order: sorted as numbers the parts come
             // as 1, 2, 10, sorted as text as 1, 10, 2.
             return PptxBuilder::deck({{2, {QStringLiteral("two")}}, {10, {QStringLiteral("ten")}},
                                       {1, {QStringLiteral("one")}}})
                 .remove(presentationName);
         },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("ten")}},
        {"presentation part password-protected: slide parts sorted by number",
         [] { return shuffledDeck().encrypt(presentationName); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"slide list names no slide: slide parts sorted by number",
         [] { return shuffledDeck().set(presentationName, PptxBuilder::presentationXml({})); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"absolute part names keep the show order",
         [&] {
             // The third target has no leading slash but starts with "ppt/": it too is taken from
             // the root of the package and does not become ppt/ppt/slides/slide2.xml.
             return withSlideTargets({QStringLiteral("/ppt/slides/slide3.xml"), QStringLiteral("/ppt/slides/slide1.xml"),
                                      QStringLiteral("ppt/slides/slide2.xml")});
         },
         {QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}},
        {"backslashes in targets",
         [&] {
             // Each "\\" is a single backslash in the target, and it has to count as a path
             // separator.
             return withSlideTargets({QStringLiteral("slides\\slide3.xml"), QStringLiteral("slides\\slide1.xml"),
                                      QStringLiteral("slides\\slide2.xml")});
         },
         {QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}},
        {"a target naming no slide part takes its position",
         [&] {
             // The first target is an image, so position 1 falls back to slide 1. The second
             // target is slide 1 as well, so its notes appear twice and those of slide 3 not at
             // all: the fallback is made for one position, without looking at what the others
             // name.
             return withSlideTargets({QStringLiteral("../media/image1.png"), QStringLiteral("slides/slide1.xml"),
                                      QStringLiteral("slides/slide2.xml")});
         },
         {QStringLiteral("one"), QStringLiteral("one"), QStringLiteral("two")}},
        {"presentation part past the scanner's bounds: slide parts sorted by number",
         [] { return shuffledDeck().set(presentationName, PptxBuilder::presentationXml({QStringLiteral("rId13")}) + tooDeep()); },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"slide list relationships past the scanner's bounds: positions",
         [] {
             // The nesting is put in before the closing tag, so the part stays well-formed and
             // nothing but the depth bound can make it unreadable.
             QByteArray rels = PptxBuilder::relationshipsXml({{QStringLiteral("rId13"), QStringLiteral("slides/slide3.xml")},
                                                              {QStringLiteral("rId11"), QStringLiteral("slides/slide1.xml")},
                                                              {QStringLiteral("rId12"), QStringLiteral("slides/slide2.xml")}},
                                                             PptxBuilder::slideRelationshipType());
             return shuffledDeck().set(presentationRels, rels.replace("</Relationships>", tooDeep() + "</Relationships>"));
         },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
    };
    // The case name goes with the check, as the positions in a printed deck do not tell which deck
    // was built.
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.build()), deckOf(c.notes)) << c.name;
}

// Whether the relationships could be read decides what happens. If they could, their answer is
// final: a target that leaves the package, is missing or is not there at all gives empty notes. If
// they could not, the slide gets the notes part with its own number, here "one".
TEST_F(PptxNotesParserTest, FindsNotesThroughTheSlideRelationshipsAndRefusesEscapingTargets)
{
    struct Case
    {
        // Shown when a case fails. The word "default" in a name marks the cases in which the
        // numbered notes part is expected.
        const char *name;
        // Absent: slide 1 has no relationships part.
        std::optional<QByteArray> slideRels;
        // The notes expected for slide 1; slide 2 is empty in every case.
        QString notes;
    };
    // A plain function pointer to the builder. Given an empty target it writes relationships
    // without a notes relationship, which the last check on resolveNotesEntry relies on too.
    const auto pointingAt = PptxBuilder::slideRelationshipsXml;
    // The notes part numbered after the slide is taken only when nothing says otherwise.
    const Case cases[] = {
        {"relative target", pointingAt(QStringLiteral("../notesSlides/notesSlide9.xml")), QStringLiteral("nine")},
        {"absolute part name", pointingAt(QStringLiteral("/ppt/notesSlides/notesSlide9.xml")), QStringLiteral("nine")},
        {"target out of the package", pointingAt(QStringLiteral("../../x.xml")), QString()},
        {"target naming a missing entry", pointingAt(QStringLiteral("../notesSlides/notesSlide42.xml")), QString()},
        // Read as written: neither notesSlide9.xml nor notesSlide1.xml, which "*" would match.
        {"target with pattern characters", pointingAt(QStringLiteral("../notesSlides/notesSlide*.xml")),
         QStringLiteral("pattern")},
        {"no notes relationship", pointingAt(QString()), QString()},
        {"unreadable relationships: default", "<Relationships>", QStringLiteral("one")},
        {"relationships past the scanner's bounds: default",
         PptxBuilder::slideRelationshipsXml(QStringLiteral("../notesSlides/notesSlide9.xml")) + tooDeep(), QStringLiteral("one")},
        {"no relationships part: default", std::nullopt, QStringLiteral("one")},
    };
    for (const Case &c : cases) {
        // Every wrong turn has a text of its own: "one" in notesSlide1.xml, "nine" in
        // notesSlide9.xml and "pattern" in the part whose name contains a star. A mismatch
        // therefore tells which part was read.
        PptxBuilder deck = PptxBuilder::deck({{1, {QStringLiteral("one")}}, {2, {}}});
        // An absent value removes the part, while a present but broken one replaces it. Both end
        // in the default, but by different paths through the parser.
        if (c.slideRels)
            deck.set(slideRelsName(1), *c.slideRels);
        else
            deck.remove(slideRelsName(1));
        // Both parts are added in all cases, also where no relationship names them, so that an
        // expected empty text means they were passed over and not that they were absent.
        deck.set(notesName(9), PptxBuilder::notesXml({QStringLiteral("nine")}, 9))
            .set(QStringLiteral("ppt/notesSlides/notesSlide*.xml"),
                 PptxBuilder::notesXml({QStringLiteral("pattern")}, 1));
        EXPECT_EQ(parse(deck), deckOf({c.notes, QString()})) << c.name;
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
    // The empty first text is the point: notesSlide1.xml exists, and a default by number would
    // give slide 1 the text "two", which belongs to slide 2.
    EXPECT_EQ(parse(deck), deckOf({QString(), QStringLiteral("two"), QStringLiteral("three")}));
}

TEST_F(PptxNotesParserTest, ASoftLineBreakEndsALineInsideItsParagraph)
{
    // A line feed within one string stands for a soft break inside a paragraph, while separate
    // strings are separate paragraphs. Both come out as a line feed, so the first slide reads as
    // four lines.
    const PptxBuilder deck = PptxBuilder::deck({{1, {QStringLiteral("Line one\nline two"), QStringLiteral("第一行\n第二行")}},
                                                {2, {QStringLiteral("\n 前后 \n 留空 \n")}}});
    // Only the ends of a paragraph are trimmed. On slide 2 the break and space in front and the
    // space and break at the end go, while the spaces around the inner break stay.
    EXPECT_EQ(parse(deck), deckOf({QStringLiteral("Line one\nline two\n第一行\n第二行"), QStringLiteral("前后 \n 留空")}));
}

// A section repeats slides that the main slide list already names. Counting both lists would give
// the deck of four slides more than four pages and shift or double its notes.
TEST_F(PptxNotesParserTest, DecksWithSectionsReadEachSlideOnce)
{
    // A presentation writer of its own: pptxgenjs lists each section's slides again.
    const auto slide = [](const char *notes, bool hidden = false) {
        // The notes are UTF-8 literals with Chinese text, so they are decoded explicitly before
        // going into the JSON.
        return QJsonObject{{QStringLiteral("notes"), QString::fromUtf8(notes)}, {QStringLiteral("hidden"), hidden}};
    };
    const auto section = [](const char *title, const QJsonArray &slides) {
        return QJsonObject{{QStringLiteral("title"), QString::fromUtf8(title)}, {QStringLiteral("slides"), slides}};
    };
    const QString four = folder.filePath(QStringLiteral("four-in-two-sections.pptx"));
    const QString five = folder.filePath(QStringLiteral("five-in-two-sections.pptx"));
    // Describes both decks in one JSON document, so the script has to run just once. The second
    // deck adds a slide without notes and a hidden slide.
    const QJsonArray decks{
        QJsonObject{{QStringLiteral("path"), four},
                    {QStringLiteral("sections"), QJsonArray{section("开场", {slide("第一页"), slide("第二页")}),
                                                            section("正文", {slide("第三页"), slide("第四页")})}}},
        QJsonObject{{QStringLiteral("path"), five},
                    {QStringLiteral("sections"), QJsonArray{section("A", {slide("one"), slide(""), slide("three", true)}),
                                                            section("B", {slide("four"), slide("five")})}}},
    };
    // The script gets the whole description as its single argument and writes the files to the
    // paths named in it, inside the folder of this test.
    const auto written = runNodeHarness(QStringLiteral(QUOR_PPTXGEN_HARNESS),
                                        {QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("decks"), decks}}).toJson())});
    // Without the files the checks below would compare against the empty deck and hide the real
    // cause, so the test stops here.
    ASSERT_TRUE(written) << "pptxgenjs did not write the decks";
    EXPECT_EQ(PptxNotesParser::parseFile(four),
              deckOf({QStringLiteral("第一页"), QStringLiteral("第二页"), QStringLiteral("第三页"), QStringLiteral("第四页")}));
    // The hidden third slide keeps its place and its notes, and the second, without notes, is an
    // empty page. Leaving out either would move "four" and "five" forward.
    EXPECT_EQ(PptxNotesParser::parseFile(five), deckOf({QStringLiteral("one"), QString(), QStringLiteral("three"),
                                                        QStringLiteral("four"), QStringLiteral("five")}));

    // By hand, as PowerPoint lists its sections, in a show order of its own.
    EXPECT_EQ(parse(PptxBuilder::deck({{3, {QStringLiteral("three")}}, {1, {QStringLiteral("one")}}, {2, {}}}, {1, 2})),
              deckOf({QStringLiteral("three"), QStringLiteral("one"), QString()}));
}

// Runs with a list exactly as long as the cap and with one entry more. Both must give the same
// number of pages: a longer list is cut, not refused.
TEST_F(PptxNotesParserTest, TheShowOrderEndsAtTheEntryCap)
{
    // Slides named by position, without relationships: a 100 KB archive can name millions.
    for (const qint64 listed : {PptxNotesParser::maxPages, PptxNotesParser::maxPages + 1}) {
        // The entries carry no id, so there is nothing to look up and each one stands for the
        // slide with the number of its position.
        const QByteArray slideList = "<p:presentation xmlns:p=\"p\"><p:sldIdLst>" + QByteArray("<p:sldId/>").repeated(listed)
                                     + "</p:sldIdLst></p:presentation>";
        const ParsedDeck deck = parse(shuffledDeck().remove(presentationRels).set(presentationName, slideList));
        EXPECT_EQ(deck.totalPages, PptxNotesParser::maxPages) << listed;
        // Positions without a slide part still get an entry with empty notes, so the map is as
        // large as the page count although the archive holds three slides.
        EXPECT_EQ(deck.notes.size(), PptxNotesParser::maxPages) << listed;
        // Position 3 means slide 3 here, because the relationships are gone and the show order of
        // shuffledDeck with them.
        EXPECT_EQ(deck.notes.value(3), QStringLiteral("three")) << listed;
    }
}

// The cap counts the notes handed out, not the bytes read: a part shared by many slides is read
// once, but its text counts again for each slide that gets it.
TEST_F(PptxNotesParserTest, ADecksNotesEndAtItsCap)
{
    // Twenty slides name one notes part of 600,006 units, a family emoji over and over: some
    // 12 million units in all, from a part read once.
    const QString notes = SampleCharacters::family.repeated(54'546);
    // Lengths are in UTF-16 units. The emoji takes 11 of them, and 54,546 times 11 is 600,006; the
    // sums below rest on this, so a changed sample character has to stop the test here.
    ASSERT_EQ(notes.size(), 600'006);
    const PptxBuilder deck = PptxBuilder::slidesNamingNotes(20, [](int) { return QStringLiteral("shared.xml"); })
                                 .set(QStringLiteral("ppt/notesSlides/shared.xml"), PptxBuilder::notesXml({notes}, 1));
    const ParsedDeck read = parse(deck);
    // Slides past the cap lose their notes but still count as pages.
    ASSERT_EQ(read.totalPages, 20);
    // The number of slides that get their notes whole. Were the cap 2,000,000 units, three slides
    // would use 1,800,018 of them and leave 199,982 for the fourth.
    const qsizetype whole = PptxNotesParser::maxDeckNotesLength / notes.size();
    const qsizetype left = PptxNotesParser::maxDeckNotesLength - whole * notes.size();
    const qsizetype family = SampleCharacters::family.size();
    for (qint64 position = 1; position <= 20; ++position) {
        // The first slide past the whole ones gets as many complete emoji as still fit, and later
        // slides get nothing. With 199,982 units left, 199,982 / 11 * 11 gives 199,980: the last
        // two units stay unused, because filling them would split a character.
        const qsizetype expected = position <= whole ? notes.size() : position == whole + 1 ? left / family * family : 0;
        EXPECT_EQ(read.notes.value(position), notes.left(expected)) << position;
    }
}

// All these inputs give the same default ParsedDeck, with no pages and no partial result, whether
// they come as a file or as bytes.
TEST_F(PptxNotesParserTest, AnArchiveThatCannotBeReadGivesTheEmptyDeck)
{
    const QString notAnArchive = folder.filePath(QStringLiteral("plain.pptx"));
    QFile plain(notAnArchive);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // Starts with the letters that open a zip signature, so a look at the first two bytes is not
    // enough to turn it away.
    plain.write("PK but not really a zip archive");
    // Closing writes out what QFile still buffers; before that the parser could find an empty
    // file.
    plain.close();
    EXPECT_EQ(PptxNotesParser::parseFile(notAnArchive), ParsedDeck());

    const QString truncated = write(shuffledDeck(), QStringLiteral("truncated.pptx"));
    const QByteArray whole = contents(truncated);
    for (const qsizetype kept : {whole.size() / 2, whole.size() - 1}) {
        QFile cut(truncated);
        ASSERT_TRUE(cut.resize(kept));
        EXPECT_EQ(PptxNotesParser::parseFile(truncated), ParsedDeck()) << kept;
        EXPECT_EQ(PptxNotesParser::parseData(whole.first(kept)), ParsedDeck()) << kept;
    }

    // An archive without entries: only its end record.
    EXPECT_EQ(PptxNotesParser::parseData(QByteArray("PK\x05\x06") + QByteArray(18, '\0')), ParsedDeck());
    EXPECT_EQ(PptxNotesParser::parseData(QByteArray()), ParsedDeck());
}

// A part that fails costs its own slide the notes and nothing else: the deck keeps its three pages
// and the other two texts.
TEST_F(PptxNotesParserTest, APartThatCannotBeReadGivesLessData)
{
    // Slide 1 stands at position 2 of the show, so damage to notesSlide1.xml empties the second
    // text.
    const ParsedDeck lessData = deckOf({QStringLiteral("three"), QString(), QStringLiteral("two")});

    // Stored without compression, so changed bytes cannot upset the inflating and the checksum is
    // what gives the damage away.
    const QString damaged = write(shuffledDeck(), QStringLiteral("damaged.pptx"), true);
    ASSERT_TRUE(PptxBuilder::damageEntry(damaged, notesName(1)));
    EXPECT_EQ(PptxNotesParser::parseFile(damaged), lessData) << "bad checksum";

    EXPECT_EQ(parse(shuffledDeck().encrypt(notesName(1))), lessData) << "password-protected";

    // Valid notes padded with white space to one byte past the cap: refused by the size the
    // archive declares, and by the count of inflated bytes when the archive understates it.
    QByteArray bomb = PptxBuilder::notesXml({QStringLiteral("bomb")}, 1);
    // White space after the root element is allowed in XML, so the part stays well-formed at
    // maxPartBytes + 1 bytes and its size is the sole reason to refuse it.
    bomb.append(PptxNotesParser::maxPartBytes + 1 - bomb.size(), ' ');
    const QString bombed = write(shuffledDeck().set(notesName(1), bomb), QStringLiteral("bomb.pptx"));
    EXPECT_EQ(PptxNotesParser::parseFile(bombed), lessData) << "past the size cap";
    // Changes the size recorded in the file already written, so the second parse meets the same
    // content with a declared size of 4096 bytes.
    ASSERT_TRUE(PptxBuilder::declareSize(bombed, notesName(1), 4096));
    EXPECT_EQ(PptxNotesParser::parseFile(bombed), lessData) << "past the size cap, understated";
}

// Two rules work together: a part named by several slides is inflated once, and the bytes read for
// the whole deck are limited. Without the first, the odd slides would use up the budget; without
// the second, all the even slides would be read.
TEST_F(PptxNotesParserTest, ADeckReadsEachLargePartOnceAndNoMoreThanItsBudget)
{
    // Notes parts 16 MiB under the cap: the odd slides all name one of them, which 10,000
    // such slides would make a small archive inflate 160 GB times over, and each even slide
    // names one of its own. The shared part is read once; the others until the deck's
    // budget is spent.
    QByteArray large = PptxBuilder::notesXml({QStringLiteral("large")}, 1);
    large.append(16 * 1024 * 1024 - large.size(), ' ');
    // Slides 1, 3, 5 and so on give shared.xml; slide 2 gives own2.xml, slide 4 own4.xml, up to
    // own20.xml.
    const auto notesOf = [](int slide) { return slide % 2 ? QStringLiteral("shared.xml") : QStringLiteral("own%1.xml").arg(slide); };
    PptxBuilder deck = PptxBuilder::slidesNamingNotes(20, notesOf);
    for (int slide = 1; slide <= 20; ++slide)
        deck.set(QStringLiteral("ppt/notesSlides/") + notesOf(slide), large);
    const ParsedDeck read = parse(deck);
    ASSERT_EQ(read.totalPages, 20);
    // The budget holds all but a few kilobytes of so many large parts, the shared one among them.
    const qint64 ownThatFit = PptxNotesParser::maxDeckBytes / large.size() - 2;
    // For an even position, position / 2 counts the parts of its own so far: slide 2 has the
    // first, slide 20 the tenth. Two are taken off the number of large parts that fill the budget,
    // one for the shared part and one because the small parts also use some bytes. Were the budget
    // 128 MiB, 8 - 2 = 6 would fit, so slide 12 would be the last even one with notes.
    for (qint64 position = 1; position <= 20; ++position)
        EXPECT_EQ(read.notes.value(position), position % 2 || position / 2 <= ownThatFit ? QStringLiteral("large") : QString())
            << position;
}

// Any document type declaration makes a part unreadable, so its entities are never expanded. For a
// notes part this empties one slide; for the presentation part it leads to the fallback order.
TEST_F(PptxNotesParserTest, APartWithADocumentTypeDeclarationDoesNotParse)
{
    // 90 KB of references to a 4,000-character entity would give 120 million characters.
    QByteArray blowup = "<?xml version=\"1.0\"?><!DOCTYPE p:notes [<!ENTITY e \"" + QByteArray(4000, 'x')
        + "\">]><p:notes xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/>"
          "</p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>";
    // Each reference takes three bytes, so the part itself stays small and the size cap on parts
    // is not what refuses it.
    for (int reference = 0; reference < 30000; ++reference)
        blowup += "&e;";
    blowup += "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
    const ParsedDeck deck = parse(shuffledDeck().set(notesName(1), blowup));
    EXPECT_EQ(deck.totalPages, 3);
    // Position 2 is slide 1, the one with the declaration. Comparing the length keeps a failure
    // message short, where the expanded text would fill it.
    EXPECT_EQ(deck.notes.value(2).size(), 0);
    EXPECT_EQ(deck.notes.value(3), QStringLiteral("two"));

    // Without one the slide list reads; with one, the slide parts give the order.
    const QByteArray slideList = "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId r:id=\"rId13\"/>"
                                 "<p:sldId r:id=\"rId11\"/><p:sldId r:id=\"rId12\"/></p:sldIdLst></p:presentation>";
    // The counterpart of the next check: the same list without the declaration must be read, which
    // shows that the declaration alone makes the difference.
    EXPECT_EQ(parse(shuffledDeck().set(presentationName, slideList)),
              deckOf({QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(parse(shuffledDeck().set(presentationName, "<!DOCTYPE p:presentation>" + slideList)),
              deckOf({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

TEST_F(PptxNotesParserTest, AnArchivePastTheEntryCapGivesTheEmptyDeck)
{
    // Empty entries, stored: the archives build fast.
    PptxBuilder deck = shuffledDeck();
    // The parts the deck already has count as entries too, so the fillers have to make up just the
    // difference to the cap.
    const qint64 parts = deck.partCount();
    for (qint64 filler = 0; filler < PptxNotesParser::maxEntries - parts; ++filler)
        deck.set(QStringLiteral("ppt/media/filler%1.bin").arg(filler), QByteArray());
    // Exactly maxEntries entries are still accepted and the notes read as usual; the limit is not
    // meant to touch a deck that reaches it.
    EXPECT_EQ(PptxNotesParser::parseFile(write(deck, QStringLiteral("at-cap.pptx"), true)),
              deckOf({QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));
    // Goes on with the number at which the first loop stopped, so no filler name repeats and the
    // archive ends up with 100,000 entries in all.
    for (qint64 filler = PptxNotesParser::maxEntries - parts; filler < 100'000 - parts; ++filler)
        deck.set(QStringLiteral("ppt/media/filler%1.bin").arg(filler), QByteArray());
    EXPECT_EQ(PptxNotesParser::parseFile(write(deck, QStringLiteral("100000.pptx"), true)), ParsedDeck());
}

TEST_F(PptxNotesParserTest, ANameThatIsNotUtf8GivesTheEmptyDeck)
{
    // The bytes FF and FE cannot occur in UTF-8. The entry is a picture that no slide names, and
    // still the whole archive is refused, not just this entry.
    EXPECT_EQ(parse(shuffledDeck().setRawName("ppt/media/\xff\xfe.png", "x")), ParsedDeck());
}

// Covers a missing file, an empty path, a folder and a named pipe. The parser has to find out what
// kind of file it has before opening it, since opening a pipe for reading blocks until a writer
// comes.
TEST_F(PptxNotesParserTest, MissingFilesAndOtherKindsOfFileGiveTheEmptyDeck)
{
    const QString fifo = folder.filePath(QStringLiteral("fifo.pptx"));
    // The name is encoded the way Qt encodes file names for the system, so that mkfifo and the
    // parser mean the same file. If the pipe could not be made, its case would only repeat the
    // missing file, so the test stops.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nothing ever writes to the pipe: a reader that opened it would wait for ever.
    const QString paths[] = {folder.filePath(QStringLiteral("missing.pptx")), QString(), folder.path(), fifo};
    for (const QString &path : paths)
        EXPECT_EQ(PptxNotesParser::parseFile(path), ParsedDeck()) << path.toStdString();
}

TEST_F(PptxNotesParserTest, ReadsTheFileItIsGivenWhateverItsName)
{
    // Look-alike decoys beside each deck: a reader that took "*", "?" or "[" for a pattern, or
    // a leading "-" for an option, would read them instead.
    const PptxBuilder decoy = PptxBuilder::deck({{1, {QStringLiteral("decoy")}}});
    // As a pattern, "deck[1].pptx" matches deck1.pptx but not the file really called that;
    // deckX.pptx is a further match for the names with "?" and "*".
    write(decoy, QStringLiteral("deck1.pptx"));
    write(decoy, QStringLiteral("deckX.pptx"));
    const PptxBuilder deck = PptxBuilder::deck({{1, {QStringLiteral("mine")}}});
    const QString names[] = {QStringLiteral("deck[1].pptx"), QStringLiteral("deck?.pptx"),
                             QStringLiteral("deck*.pptx"), QStringLiteral("-deck.pptx")};
    const QString previous = QDir::currentPath();
    // A bare name has to reach the parser unchanged: only with the folder as the current directory
    // does "-deck.pptx" really begin with a dash.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    for (const QString &name : names) {
        write(deck, name);
        EXPECT_EQ(PptxNotesParser::parseFile(name), deckOf({QStringLiteral("mine")})) << name.toStdString();
        // The full path ends in the same special characters but cannot look like an option, so the
        // two calls check the name in both settings.
        EXPECT_EQ(PptxNotesParser::parseFile(folder.filePath(name)), deckOf({QStringLiteral("mine")}))
            << name.toStdString();
    }
    // The current directory belongs to the whole process. Later tests would otherwise run in a
    // folder that is removed when this test ends.
    QDir::setCurrent(previous);
}

// Parses the same file from several tasks, so that any state the parser shared between calls could
// mix up the results.
TEST_F(PptxNotesParserTest, ParsesSeveralFilesAtOnce)
{
    const QString path = write(shuffledDeck());
    QList<QFuture<ParsedDeck>> parses;
    // The path is captured by value because the tasks run on other threads. All futures are
    // collected before the first result is asked for, so the parses can overlap.
    for (int i = 0; i < 4; ++i)
        parses.append(QtConcurrent::run([path] { return PptxNotesParser::parseFile(path); }));
    // result() waits for its task, so none of the four is still reading when the fixture removes
    // the folder.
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
    // The id "b" appears twice, with slide 6 and then slide 4, so a result of 6 would mean that
    // the earlier entry was kept.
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
    // The first slide takes r:id "a", slide 5, although x:id comes before it. The second has just
    // x:id "b", slide 4. The third has a plain id, which names no relationship, so it gets its
    // position, 3. The element sldIdLst2 is no slide and adds nothing.
    EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers(slideList, rels), (QList<qint64>{5, 4, 3}));
    // Absent relationships are not an error here: every listed slide gets its position, whatever
    // ids it carries.
    EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers(slideList, std::nullopt), (QList<qint64>{1, 2, 3}));
    // A presentation without a slide list gives an empty order, which parseFile answers by sorting
    // the slide parts.
    EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers("<p:presentation/>", rels), QList<qint64>());
}

TEST(PptxNotesParts, NotesEntriesOfSlideRelationships)
{
    // An absent entry means the target was read but refused, so the slide gets no notes. It does
    // not lead to the default part.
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
    // Targets are resolved from ppt/slides: "../notesSlides/notesSlide9.xml" goes up to ppt and
    // down again, while "../../x.xml" climbs out of ppt and is refused. A target that begins with
    // "ppt/", in upper or lower case, counts from the root of the package and keeps its spelling.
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
    // The first relationship has no target and is skipped, the second matches in capitals and
    // gives ppt/n/a.xml, and the third is not reached.
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry(several), (NotesReference{true, QStringLiteral("ppt/n/a.xml")}));
    // Lowercased as text, letters outside ASCII too.
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry("<Relationships><Relationship Id=\"1\" Type=\"\xC3\x89/NotesSlide\" "
                                                 "Target=\"../n/c.xml\"/></Relationships>"),
              (NotesReference{true, QStringLiteral("ppt/n/c.xml")}));
    // A second root element makes the part malformed. The usable relationship found before it is
    // then dropped, and the result is the unreadable reference, which leads to the default notes
    // part.
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry(several + "<extra/>"), NotesReference());
    // Readable, but with no notes relationship: this must stay different from the unreadable
    // result above, or a slide without notes would be given a part that belongs to another slide.
    EXPECT_EQ(PptxNotesParser::resolveNotesEntry(PptxBuilder::slideRelationshipsXml(QString())),
              (NotesReference{true, std::nullopt}));
}

// Checks that text is neither lost nor doubled where the input is split into pieces. The Chinese
// characters take three bytes each in UTF-8, so a split can also fall inside a character.
TEST(PptxNotesParts, ALargeNotesPartReadsWhole)
{
    // Some 4 MB of notes, many times what the parser takes in one go, a little under the cap
    // on a slide's notes.
    QStringList paragraphs;
    for (int paragraph = 0; paragraph < 11'000; ++paragraph)
        paragraphs.append(QStringLiteral("第%1段 ").arg(paragraph) + QString(80, u'讲'));
    const QByteArray part = PptxBuilder::notesXml(paragraphs, 1);
    // Guards the point of the test: with a much smaller part the parser might take it in one go
    // and the check would prove little.
    ASSERT_GT(part.size(), 3'500'000);
    const QString text = PptxNotesParser::extractNotesText(part);
    // The text must stay under the cap on a slide's notes, or the cut would remove the end that is
    // checked below.
    ASSERT_LT(text.size(), PptxNotesParser::maxSlideNotesLength);
    // Paragraphs are joined by one line feed each, so 11,000 of them give 10,999. Together with
    // the check of the last paragraph this shows that the text is complete, without printing it
    // all on failure.
    EXPECT_EQ(text.count(u'\n'), paragraphs.size() - 1);
    EXPECT_TRUE(text.endsWith(paragraphs.last()));
}

// The cap limits the text of one slide, in UTF-16 units. Text past it is cut, not refused, so the
// slide keeps its beginning.
TEST(PptxNotesParts, NotesPastTheCapAreCutAtACharacterBoundary)
{
    constexpr qsizetype cap = PptxNotesParser::maxSlideNotesLength;
    // Twice the cap, so that white space alone passes it. Whether such a run counts depends on
    // what follows: at the end of a paragraph it is trimmed away, and before another character it
    // belongs to the text.
    const QString spaces(2 * cap, u' ');
    const QString past(cap + 1000, u'a');
    struct Case { const char *name; QByteArray part; QString text; };
    // Two cases in numbers, were the cap 10. Five "a" and the line feed use 6 units, so 4 of the
    // "b" fit, which is cap - cap / 2 - 1. With the emoji, 5 units are left for its 11, so it is
    // left out whole, and the "b" after it is not used to fill the gap.
    const Case cases[] = {
        {"one long paragraph", bodyNotes({past}), past.left(cap)},
        {"a character across the cap is left out",
         bodyNotes({QString(cap - 5, u'a') + SampleCharacters::family + u'b'}), QString(cap - 5, u'a')},
        {"the cap counts the paragraphs before and the line feeds between",
         bodyNotes({QString(cap / 2, u'a'), QString(cap, u'b')}),
         QString(cap / 2, u'a') + u'\n' + QString(cap - cap / 2 - 1, u'b')},
        {"white space past the cap at a paragraph's end is trimmed", bodyNotes({u'x' + spaces, QStringLiteral("y")}),
         QStringLiteral("x\ny")},
        {"white space past the cap within a paragraph is kept", bodyNotes({u'x' + spaces + u'y'}),
         u'x' + spaces.left(cap - 1)},
        {"a long paragraph of white space is empty", bodyNotes({spaces, QStringLiteral("z")}), QStringLiteral("z")},
        {"a long paragraph of another shape counts for nothing",
         notesPart(shapeXml(QStringLiteral("sldNum"), paragraphXml(past))
                   + shapeXml(QStringLiteral("body"), paragraphXml(QStringLiteral("kept")))),
         QStringLiteral("kept")},
        // What follows the cut is not read.
        {"past the cap, the rest of the part is not read", bodyNotes({past}).chopped(20), past.left(cap)},
    };
    // Texts of a million units, told apart by their length and ends.
    const auto summary = [](const QString &text) {
        // The size goes in first and the two ends in one further call, so a "%3" within the text
        // at the left end would not be replaced.
        return QStringLiteral("%1 units, \"%2\" … \"%3\"").arg(text.size()).arg(text.left(8), text.right(8)).toStdString();
    };
    for (const Case &c : cases)
        EXPECT_EQ(summary(PptxNotesParser::extractNotesText(c.part)), summary(c.text)) << c.name;
}

// Each bound is tried exactly at its limit and one step past it, so moving a comparison by one
// fails a case. Past a bound the whole part gives no text, and not the text read up to there.
TEST(PptxNotesParts, APartPastTheScannersBoundsDoesNotParse)
{
    using Scanner = PptxPartScanner;
    // The attribute names are numbered because XML forbids the same attribute twice on one
    // element; a repeat would make the part malformed for another reason.
    const auto withAttributes = [](int count) {
        QString run = QStringLiteral("<a:p><a:r><a:t");
        for (int i = 0; i < count; ++i)
            run += QStringLiteral(" a%1=\"\"").arg(i);
        return notesPart(shapeXml(QStringLiteral("body"), run + QStringLiteral(">kept</a:t></a:r></a:p>")));
    };
    // "<a:t v=\"" and "\">" around the value.
    const auto withTagBytes = [](qint64 bytes) {
        // The value fills what the markup leaves: 8 bytes before it and 2 after it. For a tag of
        // 100 bytes it is 90 characters long, one byte each.
        const QString value(bytes - 10, u'v');
        return notesPart(shapeXml(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t v=\"%1\">kept</a:t></a:r></a:p>").arg(value)));
    };
    // The text's element lies 8 deep in the part before the nesting added.
    const auto atDepth = [](int depth) {
        // The eight levels are notes, cSld, spTree, sp, txBody, a:p, a:r and a:t. For a depth of
        // 10 two "x" elements go between a:p and a:r, which puts the text's element at level 10.
        const int added = depth - 8;
        return notesPart(shapeXml(QStringLiteral("body"), QStringLiteral("<a:p>") + QStringLiteral("<x>").repeated(added)
                                                              + QStringLiteral("<a:r><a:t>kept</a:t></a:r>")
                                                              + QStringLiteral("</x>").repeated(added) + QStringLiteral("</a:p>")));
    };
    const auto declared = [](const char *encoding) {
        // The text is plain ASCII and so has the same bytes in both encodings: the declared name
        // alone decides whether the part is read.
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>" + bodyNotes({QStringLiteral("kept")});
    };
    const auto utf32 = [](const QByteArray &utf8) {
        // Four bytes for each character and no byte order mark, so the part has to be turned away
        // by its bytes.
        const QList<uint> units = QString::fromUtf8(utf8).toUcs4();
        return QByteArray(reinterpret_cast<const char *>(units.constData()), units.size() * 4);
    };
    struct Case { const char *name; QByteArray part; bool reads; };
    const Case cases[] = {
        {"attributes on one element, at the bound", withAttributes(Scanner::maxAttributes), true},
        {"attributes on one element, past it", withAttributes(Scanner::maxAttributes + 1), false},
        {"bytes in one tag, at the bound", withTagBytes(Scanner::maxTagBytes), true},
        {"bytes in one tag, past it", withTagBytes(Scanner::maxTagBytes + 1), false},
        {"nesting, at the bound", atDepth(Scanner::maxDepth), true},
        {"nesting, past it", atDepth(Scanner::maxDepth + 1), false},
        {"UTF-8 declared", declared("utf-8"), true},
        {"another encoding declared", declared("ISO-8859-1"), false},
        {"units of four bytes", utf32(bodyNotes({QStringLiteral("kept")})), false},
    };
    // A refused part and one without notes look alike here, both empty. The cases at the bounds
    // show that the same shape does give "kept" when it is accepted.
    for (const Case &c : cases)
        EXPECT_EQ(PptxNotesParser::extractNotesText(c.part), c.reads ? QStringLiteral("kept") : QString()) << c.name;
}

TEST(PptxNotesParts, OnlyThePresentationsOwnSlideListCounts)
{
    // The ids a and b are the slides expected in most cases, and c marks a slide in the wrong
    // place: a 7 in the order shows that a foreign list was read, except in the case without
    // prefixes, where c is listed properly.
    const QByteArray rels = PptxBuilder::relationshipsXml(
        {{QStringLiteral("a"), QStringLiteral("slides/slide5.xml")}, {QStringLiteral("b"), QStringLiteral("slides/slide6.xml")},
         {QStringLiteral("c"), QStringLiteral("slides/slide7.xml")}},
        PptxBuilder::slideRelationshipType());
    // Puts the content directly below the root, since a slide counts just along the direct path
    // from presentation to sldIdLst to sldId.
    const auto presentation = [](const QByteArray &inside) {
        return "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\" xmlns:p14=\"p14\">" + inside + "</p:presentation>";
    };
    // The plain id is the slide's own number and the r:id names its relationship. Section lists
    // use the plain id too, so it must not be taken for a relationship.
    const QByteArray ownList = "<p:sldIdLst><p:sldId id=\"256\" r:id=\"a\"/><p:sldId id=\"257\" r:id=\"b\"/></p:sldIdLst>";
    struct Case { const char *name; QByteArray part; QList<qint64> order; };
    const Case cases[] = {
        {"sections list the slides again",
         presentation(ownList + "<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst>"
                                "<p14:section name=\"s\"><p14:sldIdLst><p14:sldId id=\"256\"/><p14:sldId id=\"257\"/>"
                                "</p14:sldIdLst></p14:section></p14:sectionLst></p:ext></p:extLst>"),
         {5, 6}},
        {"sections first", presentation("<p14:sectionLst><p14:section><p14:sldIdLst><p14:sldId r:id=\"c\"/></p14:sldIdLst>"
                                        "</p14:section></p14:sectionLst>" + ownList),
         {5, 6}},
        {"a slide outside a slide list", presentation("<p:sldId r:id=\"c\"/>" + ownList), {5, 6}},
        {"a slide list inside another element", presentation(ownList + "<p:custData><p:sldIdLst><p:sldId r:id=\"c\"/>"
                                                                       "</p:sldIdLst></p:custData>"),
         {5, 6}},
        {"a slide inside a slide", presentation("<p:sldIdLst><p:sldId r:id=\"a\"><p:sldId r:id=\"c\"/></p:sldId></p:sldIdLst>"),
         {5}},
        {"names without a prefix", "<presentation><sldIdLst><sldId r:id=\"c\"/><sldId r:id=\"a\"/></sldIdLst></presentation>", {7, 5}},
        {"a part that is not the presentation", "<p:sld xmlns:p=\"p\" xmlns:r=\"r\">" + ownList + "</p:sld>", {}},
    };
    // The sections may stand before or after the real list and must not change the order. A slide
    // nested in another slide does not count, and a part with another root gives no order even
    // though it holds a proper list.
    for (const Case &c : cases)
        EXPECT_EQ(PptxNotesParser::extractOrderedSlideNumbers(c.part, rels), c.order) << c.name;
}

TEST(PptxNotesParts, NotesTextComesFromTheBodyPlaceholderOnly)
{
    const auto notes = notesPart;
    const auto shape = shapeXml;
    // Makes a UTF-16 part with its byte order mark and a matching declaration. The units are
    // copied in the byte order of the host, which has to be little-endian to agree with the mark
    // FF FE.
    const auto utf16 = [](const QByteArray &utf8) {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + QString::fromUtf8(utf8);
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    struct Case { const char *name; QByteArray part; QString text; };
    // The text of a paragraph is gathered from its runs and breaks and then trimmed as a whole. In
    // the case with breaks at both ends, the gathered text is a line feed, " A ", a line feed, " B
    // " and a line feed; trimming leaves "A ", a line feed and " B". The type "BODY" in capitals
    // also counts as the body placeholder.
    const Case cases[] = {
        {"paragraphs trimmed, empty ones dropped, joined with LF",
         notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>  A  </a:t></a:r></a:p><a:p></a:p>"
                                                            "<a:p><a:r><a:t> </a:t></a:r></a:p><a:p><a:r><a:t>B</a:t></a:r></a:p>"))),
         QStringLiteral("A\nB")},
        {"a leading U+FEFF belongs to the text",
         notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>\uFEFF首</a:t></a:r></a:p>"))),
         QStringLiteral("\uFEFF首")},
        {"a part in UTF-16",
         utf16(notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>第一页 &amp; more</a:t></a:r></a:p>")))),
         QStringLiteral("第一页 & more")},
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
        {"document type declaration",
         "<!DOCTYPE p:notes>" + notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>lost</a:t></a:r></a:p>"))),
         QString()},
        {"an external entity",
         "<!DOCTYPE p:notes [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
             + notes(shape(QStringLiteral("body"), QStringLiteral("<a:p><a:r><a:t>&x;</a:t></a:r></a:p>"))),
         QString()},
    };
    // A part that does not parse gives an empty text even if its notes came before the error: in
    // the malformed case just the last three bytes of the closing tag are gone. This differs from
    // notes past the cap, where reading stops before a broken end is reached.
    for (const Case &c : cases)
        EXPECT_EQ(PptxNotesParser::extractNotesText(c.part), c.text) << c.name;
}
