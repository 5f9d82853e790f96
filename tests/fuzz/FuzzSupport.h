#pragma once

// What every fuzz target shares: reading its input piece by piece, decoding text as the
// application does, and the check that turns a broken property into a finding.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace Fuzz {

// A broken property stops the run: libFuzzer keeps the input that did it.
[[noreturn]] inline void fail(const char *property, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

// The input, read front to back; past its end every number is 0 and every text empty.
class Input final
{
public:
    Input(const uint8_t *data, size_t size) : data_(reinterpret_cast<const char *>(data)), size_(qsizetype(size)) {}

    bool atEnd() const { return position_ >= size_; }

    quint8 byte() { return atEnd() ? 0 : quint8(data_[position_++]); }
    quint16 u16() { return quint16(byte() << 8 | byte()); }
    qint64 i64()
    {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | byte();
        return qint64(value);
    }
    // Up to `separator` (dropped), or the rest when it does not come.
    QByteArray piece(char separator)
    {
        const QByteArrayView rest(data_ + position_, size_ - position_);
        const qsizetype end = rest.indexOf(separator);
        const qsizetype length = end < 0 ? rest.size() : end;
        position_ += end < 0 ? length : length + 1;
        return rest.first(length).toByteArray();
    }
    QByteArray rest()
    {
        const QByteArray bytes(data_ + position_, size_ - position_);
        position_ = size_;
        return bytes;
    }

private:
    const char *data_;
    qsizetype size_;
    qsizetype position_ = 0;
};

// Strict UTF-8, as the glasses link and the servers decode what they receive; absent for
// bytes that are not.
inline std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Any bytes as text: what is not UTF-8 becomes U+FFFD and a leading U+FEFF stays, so every
// code point can be reached.
inline QString anyText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The input with its repeats written out, so that a few bytes can stand for the megabytes
// that reach a reader's bounds: "\x01", a count byte n and a piece up to the next "\x02"
// (or the end) stand for the piece written 2^(n % 21) times. Neither byte may appear in XML.
// The whole stops growing at maxBytes.
inline QByteArray expanded(QByteArrayView input, qsizetype maxBytes = qsizetype(16) << 20)
{
    QByteArray out;
    for (qsizetype at = 0; at < input.size() && out.size() < maxBytes;) {
        const qsizetype mark = input.indexOf('\x01', at);
        const qsizetype plainEnd = mark < 0 ? input.size() : mark;
        out.append(input.sliced(at, plainEnd - at));
        if (mark < 0 || mark + 1 >= input.size())
            break;
        const int times = 1 << (quint8(input[mark + 1]) % 21);
        const qsizetype pieceEnd = input.indexOf('\x02', mark + 2);
        const QByteArrayView piece = input.sliced(mark + 2, (pieceEnd < 0 ? input.size() : pieceEnd) - mark - 2);
        for (int i = 0; i < times && out.size() < maxBytes && !piece.isEmpty(); ++i)
            out.append(piece);
        at = pieceEnd < 0 ? input.size() : pieceEnd + 1;
    }
    return out.left(maxBytes);
}

} // namespace Fuzz

#define FUZZ_CHECK(property) ((property) ? void() : Fuzz::fail(#property, __FILE__, __LINE__))
