#include "PptxPartScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of the encoding declaration in the text of "<?xml …?>", or empty.
QByteArrayView declaredEncoding(QByteArrayView declaration)
{
    const qsizetype name = qsizetype(std::string_view(declaration.data(), size_t(declaration.size())).find("encoding"));
    if (name < 0)
        return {};
    qsizetype at = name + qsizetype(sizeof "encoding") - 1;
    const auto skipSpaces = [&] {
        while (at < declaration.size() && isXmlSpace(declaration[at]))
            ++at;
    };
    skipSpaces();
    if (at >= declaration.size() || declaration[at] != '=')
        return {};
    ++at;
    skipSpaces();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const qsizetype end = declaration.indexOf(declaration[at], at + 1);
    return end < 0 ? QByteArrayView() : declaration.sliced(at + 1, end - at - 1);
}

} // namespace

bool PptxPartScanner::refuse()
{
    refused_ = true;
    return false;
}

qsizetype PptxPartScanner::chooseEncoding(QByteArrayView first)
{
    // As the parser tells them from the first four bytes: what it would read with units of
    // four bytes, or as EBCDIC, is no package part.
    const auto starts = [&]<qsizetype size>(const char(&bytes)[size]) {
        return first.startsWith(QByteArrayView(bytes, size - 1));
    };
    encodingChosen_ = true;
    if (first.size() >= 4 && (first[0] == 0 || first[1] == 0 || first[2] == 0 || first[3] == 0 || first[0] == '\x4C')) {
        if (starts("\0\0\0<") || starts("<\0\0\0") || starts("\0\0<\0") || starts("\0<\0\0") || starts("\x4C\x6F\xA7\x94"))
            return -1;
        if (starts("\0<\0?")) {
            width_ = 2;
            bigEndian_ = true;
        } else if (starts("<\0?\0")) {
            width_ = 2;
        }
        return 0;
    }
    if (starts("\xFE\xFF") || starts("\xFF\xFE")) {
        width_ = 2;
        bigEndian_ = first[0] == '\xFE';
        return 2;
    }
    return starts("\xEF\xBB\xBF") ? 3 : 0;
}

bool PptxPartScanner::instructionAllowed(QByteArrayView instruction)
{
    // "<?xml" followed by white space or the end of the instruction; "<?xml-stylesheet" is
    // another instruction.
    if (!instruction.startsWith("xml") || (instruction.size() > 3 && !isXmlSpace(instruction[3])))
        return true;
    const QByteArrayView encoding = declaredEncoding(instruction);
    const auto is = [&](const char *name) { return encoding.size() == qsizetype(qstrlen(name)) && qstrnicmp(encoding.data(), name, encoding.size()) == 0; };
    return encoding.isEmpty() || is("UTF-8") || is("UTF8") || is("UTF-16") || is("UTF16");
}

bool PptxPartScanner::inInstruction(char32_t unit)
{
    if (unit == U'>' && matched_ == 1) {
        state_ = State::text;
        if (inDeclaration_) {
            declaration_.chop(1); // the "?"
            inDeclaration_ = false;
            if (!instructionAllowed(declaration_))
                return refuse();
        }
        return true;
    }
    matched_ = unit == U'?' ? 1 : 0;
    if (inDeclaration_) {
        declaration_ += unit < 0x80 ? char(unit) : '\x80';
        if (declaration_.size() > maxTagBytes)
            return refuse();
    }
    return true;
}

bool PptxPartScanner::inStartTag(char32_t unit)
{
    if ((tagBytes_ += width_) > maxTagBytes)
        return refuse();
    if (quote_) {
        if (unit == quote_) {
            quote_ = 0;
            previous_ = unit;
        }
        return true;
    }
    if (unit == U'"' || unit == U'\'') {
        quote_ = unit;
    } else if (unit == U'=') {
        if (++attributes_ > maxAttributes)
            return refuse();
    } else if (unit == U'>') {
        state_ = State::text;
        if (previous_ != U'/' && ++depth_ > maxDepth)
            return refuse();
    }
    previous_ = unit;
    return true;
}

bool PptxPartScanner::unit(char32_t unit)
{
    switch (state_) {
    case State::text:
        if (unit == U'<') {
            state_ = State::open;
            tagBytes_ = width_;
        } else {
            atDocumentStart_ = false;
        }
        return true;
    case State::open:
        tagBytes_ += width_;
        if (unit == U'!') {
            state_ = State::bang;
        } else if (unit == U'?') {
            state_ = State::instruction;
            matched_ = 0;
            inDeclaration_ = atDocumentStart_;
            declaration_.clear();
        } else if (unit == U'/') {
            state_ = State::endTag;
        } else {
            state_ = State::startTag;
            attributes_ = 0;
            quote_ = 0;
            previous_ = 0;
            tagBytes_ -= width_;
            atDocumentStart_ = false;
            return inStartTag(unit);
        }
        atDocumentStart_ = false;
        return true;
    case State::bang:
        // A comment or a CDATA section; anything else here is a declaration of a document
        // type, which package parts never carry.
        if (unit == U'-') {
            state_ = State::commentOpen;
            return true;
        }
        if (unit == U'[') {
            state_ = State::cdataOpen;
            matched_ = 0;
            return true;
        }
        return refuse();
    case State::commentOpen:
        if (unit != U'-')
            return refuse();
        state_ = State::comment;
        matched_ = 0;
        return true;
    case State::cdataOpen:
        if (unit != char32_t("CDATA["[matched_]))
            return refuse();
        if (++matched_ == 6) {
            state_ = State::cdata;
            matched_ = 0;
        }
        return true;
    case State::comment:
    case State::cdata: {
        const char32_t mark = state_ == State::comment ? U'-' : U']';
        if (unit == U'>' && matched_ == 2)
            state_ = State::text;
        else
            matched_ = unit == mark ? std::min(matched_ + 1, 2) : 0;
        return true;
    }
    case State::instruction:
        return inInstruction(unit);
    case State::startTag:
        return inStartTag(unit);
    case State::endTag:
        if ((tagBytes_ += width_) > maxTagBytes)
            return refuse();
        if (unit == U'>') {
            state_ = State::text;
            depth_ = std::max(depth_ - 1, 0);
        }
        return true;
    }
    return true;
}

// Bytes that matter inside a start tag, outside its quoted values.
const std::array<bool, 256> &startTagMarks()
{
    static const std::array<bool, 256> marks = [] {
        std::array<bool, 256> table{};
        for (const uchar c : {'"', '\'', '=', '>'})
            table[c] = true;
        return table;
    }();
    return marks;
}

// How many bytes of a run are '<' and how many '=': sixteen at a time in the compiler's
// portable vectors, each lane counting up to 255 before the lanes are summed.
std::pair<qint64, qint64> countMarks(const uchar *bytes, qsizetype size)
{
    using Lanes = uchar __attribute__((vector_size(16)));
    constexpr qsizetype width = sizeof(Lanes);
    const auto sum = [](Lanes lanes) {
        qint64 total = 0;
        for (int lane = 0; lane < int(width); ++lane)
            total += lanes[lane];
        return total;
    };
    qint64 lessThans = 0;
    qint64 equals = 0;
    qsizetype at = 0;
    while (at + width <= size) {
        Lanes lessThanLanes{};
        Lanes equalLanes{};
        for (int rounds = 0; rounds < 255 && at + width <= size; ++rounds, at += width) {
            Lanes chunk;
            std::memcpy(&chunk, bytes + at, sizeof chunk);
            // A match is all ones in its lane: subtracting it adds one.
            lessThanLanes -= reinterpret_cast<Lanes>(chunk == '<');
            equalLanes -= reinterpret_cast<Lanes>(chunk == '=');
        }
        lessThans += sum(lessThanLanes);
        equals += sum(equalLanes);
    }
    for (; at < size; ++at) {
        lessThans += bytes[at] == '<';
        equals += bytes[at] == '=';
    }
    return {lessThans, equals};
}

// Most runs are short: a few bytes are looked at one by one before the library's search.
qsizetype indexOf(const uchar *bytes, qsizetype at, qsizetype size, uchar byte)
{
    for (const qsizetype near = std::min(at + 16, size); at < near; ++at)
        if (bytes[at] == byte)
            return at;
    const void *found = std::memchr(bytes + at, byte, size_t(size - at));
    return found ? static_cast<const uchar *>(found) - bytes : size;
}

// Character data and tags make up most of a part, and are looked over here byte by byte
// without a call for each; the rest goes through unit(), as every unit of UTF-16 does.
bool PptxPartScanner::runBytes(const uchar *bytes, qsizetype size)
{
    const std::array<bool, 256> &marks = startTagMarks();
    qsizetype at = 0;
    while (at < size) {
        const qsizetype from = at;
        switch (state_) {
        case State::text:
            at = indexOf(bytes, at, size, '<');
            if (at > from)
                atDocumentStart_ = false;
            if (at == size)
                break;
            state_ = State::open;
            tagBytes_ = 1;
            ++at;
            continue;
        case State::open:
            if (bytes[at] == '/') {
                state_ = State::endTag;
                ++tagBytes_;
                ++at;
                continue;
            }
            if (bytes[at] == '!' || bytes[at] == '?')
                break;
            state_ = State::startTag;
            attributes_ = 0;
            quote_ = 0;
            atDocumentStart_ = false;
            continue;
        case State::startTag:
            // Outside quoted values: '=' counts an attribute, a quote opens a value, '>' ends
            // the tag, and '/' right before it ends the element as well.
            while (at < size) {
                if (quote_) {
                    at = indexOf(bytes, at, size, uchar(quote_));
                    if (at == size)
                        break;
                    quote_ = 0;
                    ++at;
                    continue;
                }
                while (at < size && !marks[bytes[at]])
                    ++at;
                if (at == size)
                    break;
                const uchar mark = bytes[at];
                if (mark == '>')
                    break;
                if (mark == '=' && ++attributes_ > maxAttributes)
                    return refuse();
                if (mark != '=')
                    quote_ = mark;
                ++at;
            }
            // With its '>', when it came.
            if ((tagBytes_ += at - from + (at < size ? 1 : 0)) > maxTagBytes)
                return refuse();
            if (at == size)
                break;
            state_ = State::text;
            if ((at > 0 ? bytes[at - 1] : previous_) != '/' && ++depth_ > maxDepth)
                return refuse();
            ++at;
            continue;
        case State::endTag:
            at = indexOf(bytes, at, size, '>');
            if ((tagBytes_ += at - from + (at < size ? 1 : 0)) > maxTagBytes)
                return refuse();
            if (at == size)
                break;
            state_ = State::text;
            depth_ = std::max(depth_ - 1, 0);
            ++at;
            continue;
        case State::instruction:
            if (matched_ == 0) {
                at = indexOf(bytes, at, size, '?');
                if (inDeclaration_ && (declaration_.append(reinterpret_cast<const char *>(bytes) + from, at - from).size() > maxTagBytes))
                    return refuse();
            }
            break;
        default:
            break;
        }
        if (at == size)
            break;
        if (!unit(bytes[at]))
            return false;
        ++at;
    }
    if (size > 0)
        previous_ = bytes[size - 1];
    return true;
}

// A part whose bytes hold too few '<' and '=' to pass a bound, no "<!" and no more than a tag's
// bound in all needs no closer look: its bytes are only counted, and kept. Once the counts
// could pass a bound, the kept bytes and the rest go through the state machine from where
// it stood, which gives the verdict it would have given from the start.
bool PptxPartScanner::scanBytes(const uchar *bytes, qsizetype size, bool last)
{
    if (!counting_)
        return runBytes(bytes, size);
    if (atDocumentStart_ && held_.isEmpty()) {
        // The XML declaration, when the part begins with one, goes through the machine.
        if (size == 0)
            return true;
        if (bytes[0] != '<' || (size > 1 && bytes[1] != '?')) {
            atDocumentStart_ = false;
        } else {
            // One that does not end in this piece is left to the machine whole.
            // Its "?>" comes after its own "<?".
            const qsizetype end = qsizetype(std::string_view(reinterpret_cast<const char *>(bytes), size_t(size)).find("?>", 2));
            if (end < 0) {
                counting_ = false;
                return runBytes(bytes, size);
            }
            // What the machine does with it: the encoding it declares, and its length (with
            // its "?") as a tag's.
            const QByteArrayView instruction(reinterpret_cast<const char *>(bytes) + 2, end - 2);
            if (instruction.size() + 1 > maxTagBytes || !instructionAllowed(instruction))
                return refuse();
            atDocumentStart_ = false;
            bytes += end + 2;
            size -= end + 2;
        }
    }
    if (size == 0)
        return true;
    const auto [lessThans, equals] = countMarks(bytes, size);
    lessThans_ += lessThans;
    equals_ += equals;
    if (lastHeld_ == '<' && bytes[0] == '!')
        bang_ = true;
    for (const uchar *mark = bytes + 1; !bang_ && (mark = static_cast<const uchar *>(std::memchr(mark, '!', size_t(bytes + size - mark))));
         ++mark)
        bang_ = mark[-1] == '<';
    const bool within = held_.size() + size <= maxTagBytes && lessThans_ <= maxDepth && equals_ <= maxAttributes && !bang_;
    if (last && held_.isEmpty()) {
        counting_ = within;
        return within || runBytes(bytes, size);
    }
    if (within && last)
        return true;
    held_.append(reinterpret_cast<const char *>(bytes), size);
    lastHeld_ = bytes[size - 1];
    if (within)
        return true;
    counting_ = false;
    const QByteArray kept = std::move(held_);
    held_.clear();
    return runBytes(reinterpret_cast<const uchar *>(kept.constData()), kept.size());
}

bool PptxPartScanner::scan(QByteArrayView piece, bool last)
{
    if (refused_)
        return false;
    if (!encodingChosen_) {
        // The encoding is told by the first four bytes, which may come in pieces.
        if (pending_.isEmpty() && piece.size() >= 4) {
            const qsizetype mark = chooseEncoding(piece);
            if (mark < 0)
                return refuse();
            piece = piece.sliced(mark);
        } else {
            const qsizetype take = std::min<qsizetype>(4 - pending_.size(), piece.size());
            pending_.append(piece.first(take));
            piece = piece.sliced(take);
            if (pending_.size() < 4 && piece.isEmpty())
                return true;
            const qsizetype mark = chooseEncoding(pending_);
            if (mark < 0)
                return refuse();
            const QByteArray first = pending_.mid(mark);
            pending_.clear();
            if (!scan(first, last && piece.isEmpty()))
                return false;
        }
    }
    const auto *bytes = reinterpret_cast<const uchar *>(piece.data());
    const qsizetype size = piece.size();
    if (width_ == 1)
        return scanBytes(bytes, size, last);
    qsizetype at = 0;
    if (!pending_.isEmpty() && size > 0) {
        pending_.append(char(bytes[0]));
        at = 1;
        const auto *pair = reinterpret_cast<const uchar *>(pending_.constData());
        const char32_t value = bigEndian_ ? char32_t(pair[0] << 8 | pair[1]) : char32_t(pair[1] << 8 | pair[0]);
        pending_.clear();
        if (!unit(value))
            return false;
    }
    for (; at + 1 < size; at += 2) {
        const char32_t value = bigEndian_ ? char32_t(bytes[at] << 8 | bytes[at + 1])
                                          : char32_t(bytes[at + 1] << 8 | bytes[at]);
        if (!unit(value))
            return false;
    }
    if (at < size)
        pending_.append(char(bytes[at]));
    return true;
}
