// Decks built to make a PPTX reader work hard, and a reader of one deck, so that what each
// costs can be measured in a process of its own:
//   PptxHostileDecks write FOLDER      writes every deck below into FOLDER
//   PptxHostileDecks read DECK         reads one deck and prints what came of it
// For time and peak memory: for d in FOLDER/*.pptx; do /usr/bin/time -v PptxHostileDecks read "$d"; done
#include "PptxNotesParser.h"
#include "support/Fixtures/PptxBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>

namespace {

// Part names as they stand inside the package; a deck puts its own XML under one of them through
// set().
const QString notesName = QStringLiteral("ppt/notesSlides/notesSlide1.xml");
const QString presentationName = QStringLiteral("ppt/presentation.xml");
constexpr qint64 mebibyte = 1024 * 1024;

// A notes part whose body placeholder holds `inside` (raw XML) as its one paragraph's run.
QByteArray notesWith(const QByteArray &inside)
{
    // The run is left open around `inside`, so `inside` may close the run and paragraph and open
    // new ones, provided it ends within an open run.
    return "<p:notes xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/>"
           "</p:nvPr></p:nvSpPr><p:txBody><a:p><a:r>"
        + inside + "</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
}

// One element with `count` attributes. The names a0, a1, a2 and so on all differ because XML
// forbids repeating an attribute name on one element. With 850,000 of them the tag is about 9 MB.
QByteArray manyAttributes(qint64 count)
{
    QByteArray element = "<a:t";
    for (qint64 i = 0; i < count; ++i)
        element += " a" + QByteArray::number(i) + "=\"\"";
    return notesWith(element + ">text</a:t>");
}

// About `bytes` of plain text in one run.
QByteArray longText(qint64 bytes)
{
    return notesWith("<a:t>" + QByteArray(bytes, 'x') + "</a:t>");
}

// `element` is raw XML repeated `count` times, so its prefixes must be among those declared here:
// p or r. Eight million copies of the 8-byte <sldId/> make 64 MB.
QByteArray slideList(qint64 count, const QByteArray &element)
{
    QByteArray xml = "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>";
    // The 64 spare bytes cover the 30 bytes of closing tags, so the buffer need not grow while it
    // is filled.
    xml.reserve(xml.size() + count * element.size() + 64);
    for (qint64 i = 0; i < count; ++i)
        xml += element;
    return xml + "</p:sldIdLst></p:presentation>";
}

// The base for decks that strain a single part; callers may set further parts on the result, as
// the slide-list decks do with the presentation.
PptxBuilder oneSlide(const QByteArray &notes)
{
    return PptxBuilder::deck({{1, {QStringLiteral("one")}}}).set(notesName, notes);
}

// `build` is a function, so that listing a deck doesn't make its contents. `name` becomes the file
// name, without the extension.
struct Hostile
{
    const char *name;
    std::function<PptxBuilder()> build;
};

const QList<Hostile> &hostileDecks()
{
    static const QList<Hostile> decks{
        {"attributes-20k", [] { return oneSlide(manyAttributes(20'000)); }},
        {"attributes-200k", [] { return oneSlide(manyAttributes(200'000)); }},
        {"attributes-850k", [] { return oneSlide(manyAttributes(850'000)); }},
        {"slide-list-8m", [] { return oneSlide(PptxBuilder::notesXml({}, 1)).set(presentationName, slideList(8'000'000, "<sldId/>")); }},
        // Every page slide 1, through its relationship.
        {"slide-list-2.5m-one-slide",
         [] { return oneSlide(PptxBuilder::notesXml({QStringLiteral("one")}, 1)).set(presentationName, slideList(2'500'000, "<p:sldId r:id=\"rId11\"/>")); }},
        {"notes-text-2x63m",
         [] {
             return PptxBuilder::deck({{1, {QStringLiteral("one")}}, {2, {QStringLiteral("two")}}})
                 .set(notesName, longText(63 * mebibyte))
                 .set(QStringLiteral("ppt/notesSlides/notesSlide2.xml"), longText(63 * mebibyte));
         }},
        {"notes-paragraphs-63m",
         [] {
             // Each 49-byte piece ends one paragraph and opens the next, giving about 1.35 million
             // paragraphs. The last piece leaves a run open, which the final "end" text fills and
             // notesWith() closes.
             QByteArray runs;
             while (runs.size() < 63 * mebibyte)
                 runs += "<a:t>xxxxxxxxxxxxxxxx</a:t></a:r></a:p><a:p><a:r>";
             return oneSlide(notesWith(runs + "<a:t>end</a:t>"));
         }},
        {"shared-notes-2000",
         [] {
             // Every slide names the same 30 MiB part. Keeping a separate copy of the text for
             // each would take 2000 × 30 MiB, about 59 GiB.
             return PptxBuilder::slidesNamingNotes(2000, [](int) { return QStringLiteral("shared.xml"); })
                 .set(QStringLiteral("ppt/notesSlides/shared.xml"), longText(30 * mebibyte));
         }},
        {"nested-9.5m",
         [] {
             constexpr qint64 depth = 9'500'000;
             QByteArray nested;
             // Each level costs 7 bytes, 3 to open and 4 to close, so this depth comes to 66.5 MB.
             nested.reserve(depth * 7 + 64);
             nested += QByteArray("<a>").repeated(depth);
             nested += QByteArray("</a>").repeated(depth);
             return oneSlide(notesWith("<a:t>deep</a:t>" + nested));
         }},
        {"comment-63m", [] { return oneSlide(notesWith("<!--" + QByteArray(63 * mebibyte, 'x') + "-->")); }},
        {"attribute-value-63m", [] { return oneSlide(notesWith("<a:t v=\"" + QByteArray(63 * mebibyte, 'x') + "\">t</a:t>")); }},
        {"cdata-63m", [] { return oneSlide(notesWith("<a:t><![CDATA[" + QByteArray(63 * mebibyte, 'x') + "]]></a:t>")); }},
        {"instruction-63m", [] { return oneSlide(notesWith("<?x " + QByteArray(63 * mebibyte, 'x') + "?>")); }},
    };
    return decks;
}

int write(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    // Stops at the first failure; decks already written stay in the folder.
    for (const Hostile &deck : hostileDecks()) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(deck.name) + QStringLiteral(".pptx"));
        // The builder is a temporary that ends with this condition, so one deck's builder is gone
        // before the next is made.
        if (!deck.build().write(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}

// Makes none of the decks above, so their construction adds nothing to this process's time or
// memory.
int read(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    const PptxNotesParser::ParsedDeck deck = PptxNotesParser::parseFile(path);
    // Taken before the characters are counted, so the time covers parseFile() alone.
    const qint64 elapsed = clock.elapsed();
    qint64 characters = 0;
    for (const QString &notes : deck.notes)
        characters += notes.size();
    std::printf("%s: %lld pages, %lld characters of notes, %lld ms\n", qPrintable(QDir(path).dirName()),
                static_cast<long long>(deck.totalPages), static_cast<long long>(characters),
                static_cast<long long>(elapsed));
    // The exit code doesn't depend on what the parser returned; the printed counts show that.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's own name comes first, so a command and its one operand make three.
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments[1] == u"write")
        return write(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == u"read")
        return read(arguments[2]);
    std::fprintf(stderr, "usage: PptxHostileDecks write FOLDER | read DECK\n");
    // Differs from the 1 that write() returns on failure, so a script can tell wrong usage from a
    // failed write.
    return 2;
}
