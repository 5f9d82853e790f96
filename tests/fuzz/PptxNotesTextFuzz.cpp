// The notes reader's part readers fed directly: the notes text of a notes part, the show
// order of a slide list (with and without its relationships) and the notes entry of a
// slide's relationships. The first byte chooses; the rest, its repeats written out, is the
// part, or for the show order two parts split at the first NUL.

#include "FuzzSupport.h"
#include "PptxNotesParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace PptxNotesParser;
    Fuzz::Input input(data, size);
    const quint8 choice = input.byte() % 3;
    const QByteArray part = Fuzz::expanded(input.rest());
    if (choice == 0) {
        const QString text = extractNotesText(part);
        FUZZ_CHECK(text.size() <= maxSlideNotesLength);
        // Paragraphs are trimmed; a cut falls between characters, so never inside a pair.
        FUZZ_CHECK(text.isEmpty() || !text.front().isSpace());
        FUZZ_CHECK(QStringView(text).isValidUtf16());
        FUZZ_CHECK(extractNotesText(part) == text);
    } else if (choice == 1) {
        const qsizetype split = part.indexOf('\0');
        const QByteArray presentation = split < 0 ? part : part.first(split);
        const std::optional<QByteArray> rels = split < 0 ? std::nullopt : std::optional(part.sliced(split + 1));
        const QList<qint64> order = extractOrderedSlideNumbers(presentation, rels);
        FUZZ_CHECK(order.size() <= maxPages);
        // Slide numbers come from part names of digits; the relationships never change how
        // many pages the list names.
        for (const qint64 slide : order)
            FUZZ_CHECK(slide >= 0);
        QList<qint64> positions;
        for (qsizetype position = 1; position <= order.size(); ++position)
            positions.append(position);
        FUZZ_CHECK(extractOrderedSlideNumbers(presentation, std::nullopt) == positions);
        FUZZ_CHECK(extractOrderedSlideNumbers(presentation, rels) == order);
    } else {
        const NotesReference reference = resolveNotesEntry(part);
        // A notes entry stays in the package.
        if (reference.entry) {
            FUZZ_CHECK(reference.readable);
            FUZZ_CHECK(!reference.entry->contains(u".."));
            FUZZ_CHECK(reference.entry->startsWith(u"ppt/", Qt::CaseInsensitive));
        }
        FUZZ_CHECK(resolveNotesEntry(part) == reference);
    }
    return 0;
}
