#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Looks over a package part's XML, piece by piece, before the parser sees each piece, and
// refuses the part once it passes what the parser handles in time and memory that grow with
// the part's size: an element with more attributes than the parser's duplicate check can go
// through quickly (its cost grows with their square), a tag longer than the parser waits
// for without looking back over it, elements nested deeper than the parser's stacks should
// grow. It also refuses what it cannot look over as the parser will read it: an encoding
// other than the package format's UTF-8 and UTF-16, and a document type declaration, which
// the parser is stopped at anyway. On a well-formed part it sees what the parser sees; on a
// malformed one it sees the same up to the parser's first error, where the parser stops.
class PptxPartScanner final
{
public:
    static constexpr int maxAttributes = 1000;
    static constexpr qint64 maxTagBytes = 64 * 1024;
    static constexpr int maxDepth = 256;

    // False from the piece on which the part is refused; later pieces are not looked at.
    // `last`: no piece follows (so none need be kept for a closer look).
    bool scan(QByteArrayView piece, bool last = false);
    bool refused() const { return refused_; }

private:
    enum class State {
        text,        // character data
        open,        // after "<"
        bang,        // after "<!"
        commentOpen, // after "<!-"
        cdataOpen,   // inside "<![CDATA["
        comment,
        cdata,
        instruction,
        startTag,
        endTag,
    };

    // Bytes per code unit, and whether the first byte is the high one, told by the first
    // bytes as the parser tells them; the result is the length of the byte-order mark, or -1
    // for an encoding that is refused.
    qsizetype chooseEncoding(QByteArrayView first);
    bool refuse();
    bool unit(char32_t unit);
    bool scanBytes(const uchar *bytes, qsizetype size, bool last);
    bool runBytes(const uchar *bytes, qsizetype size);
    bool inStartTag(char32_t unit);
    bool inInstruction(char32_t unit);
    // The text of "<?…?>": false for an XML declaration of a refused encoding.
    static bool instructionAllowed(QByteArrayView instruction);

    bool refused_ = false;
    bool encodingChosen_ = false;
    int width_ = 1;
    bool bigEndian_ = false;
    // The first bytes, until the encoding is told; then the bytes of a unit split between pieces.
    QByteArray pending_;

    State state_ = State::text;
    qint64 tagBytes_ = 0;
    int attributes_ = 0;
    int depth_ = 0;
    char32_t quote_ = 0;
    char32_t previous_ = 0;
    // How far a multi-unit marker ("-->", "]]>", "?>", "CDATA[") has come.
    int matched_ = 0;
    // Counting instead of the state machine, while the counts say no bound can be passed.
    bool counting_ = true;
    QByteArray held_;
    qint64 lessThans_ = 0;
    qint64 equals_ = 0;
    bool bang_ = false;
    uchar lastHeld_ = 0;
    // The XML declaration, collected while it may still be one.
    bool atDocumentStart_ = true;
    bool inDeclaration_ = false;
    QByteArray declaration_;
};
