#pragma once

// How the PPTX notes reader reads a part's XML: libxml2's event interface, on which the
// platform's own event-driven reader is built, behind the part scanner's bounds. Only the
// notes reader includes this.

#include "PptxPartScanner.h"
#include "ZipArchive.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <libxml/parser.h>
#include <memory>
#include <optional>

namespace PptxXmlReader {

// One element's attributes as the part writes them: qualified names and values, UTF-8; no
// list at all for an element without attributes.
class Attributes final
{
public:
    explicit Attributes(const char **pairs) : pairs_(pairs) {}

    // The value of the first attribute whose qualified name passes.
    template <typename Predicate>
    std::optional<QByteArrayView> find(Predicate &&matches) const
    {
        for (const char **pair = pairs_; pair && *pair; pair += 2)
            if (matches(QByteArrayView(pair[0])))
                return QByteArrayView(pair[1]);
        return std::nullopt;
    }

    std::optional<QByteArrayView> value(QByteArrayView qualifiedName) const
    {
        return find([&](QByteArrayView name) { return name == qualifiedName; });
    }

private:
    const char **pairs_;
};

// The events of a part; each handler hides those it needs. Names and text are UTF-8. A
// handler that has seen all it needs sets `finished`, and the rest of the part is not read.
struct Handler
{
    bool finished = false;
    void startElement(QByteArrayView, const Attributes &) {}
    void characters(QByteArrayView) {}
    void endElement(QByteArrayView) {}
};

enum class PartRead {
    whole,     // parsed to its end, or as far as the handler wanted
    malformed, // the parser found an error; the handler keeps what came before it
    refused,   // not read: no such entry, one that cannot be inflated, or past the scanner's bounds
};

// Qualified names as written (no namespace processing), nothing fetched from the network, no
// external entity or document type loaded; the parser stops at its first error. A document
// type declaration is refused: package parts never carry one, and its entities could expand
// a small part into gigabytes of text. One parser context serves a whole deck, reset for
// each part, so the names it has seen are kept. One thread at a time.
class Parser final
{
public:
    Parser()
    {
        // The library's global set-up, once, before any thread parses.
        [[maybe_unused]] static const bool initialised = [] {
            xmlInitParser();
            return true;
        }();
        // Old-style events carry qualified names; errors are told by the result, not printed.
        xmlSAXHandler events{};
        events.error = ignoreMessage;
        events.warning = ignoreMessage;
        context_.reset(xmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr));
        if (context_)
            xmlCtxtUseOptions(context_.get(), XML_PARSE_NONET);
    }

    // An entry of the archive, inflated piece by piece as it is parsed.
    template <typename H>
    PartRead read(ZipArchive &archive, const QString &entry, H &handler)
    {
        Feed<H> feed(context_.get(), handler);
        const ZipArchive::Streamed streamed =
            archive.stream(entry, [&](QByteArrayView piece, bool last) { return feed.take(piece, last); });
        if (streamed == ZipArchive::Streamed::failed)
            return PartRead::refused;
        return feed.finish();
    }

    // A part's bytes.
    template <typename H>
    PartRead read(QByteArrayView part, H &handler)
    {
        Feed<H> feed(context_.get(), handler);
        for (qsizetype at = 0; at < part.size(); at += pieceBytes)
            if (!feed.take(part.sliced(at, std::min(pieceBytes, part.size() - at)), at + pieceBytes >= part.size()))
                break;
        return feed.finish();
    }

private:
    // As large as the archive's pieces: the scanner looks at each before the parser does.
    static constexpr qsizetype pieceBytes = 64 * 1024;

    static void ignoreMessage(void *, const char *, ...) {}

    struct ContextFree
    {
        void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
    };

    // One part on its way through the scanner into the parser.
    template <typename H>
    class Feed final
    {
    public:
        Feed(xmlParserCtxtPtr context, H &handler) : context_(context), handler_(handler) {}

        // False once nothing more is wanted: the part is refused, malformed or finished.
        bool take(QByteArrayView piece, bool last)
        {
            if (ended())
                return false;
            if (!scanner_.scan(piece, last)) {
                outcome_ = PartRead::refused;
                return false;
            }
            if (!started_) {
                // The reset takes the first bytes, from which the encoding is told (UTF-16 has a mark).
                const qsizetype take = std::min<qsizetype>(4 - head_.size(), piece.size());
                head_.append(piece.first(take));
                piece = piece.sliced(take);
                if (head_.size() < 4)
                    return true;
                if (!start())
                    return false;
            }
            terminated_ = last;
            return parse(piece, last);
        }

        PartRead finish()
        {
            if (ended())
                return handler_.finished ? PartRead::whole : *outcome_;
            if (!started_ && !start())
                return *outcome_;
            if (!terminated_)
                parse({}, true);
            return handler_.finished ? PartRead::whole : outcome_.value_or(PartRead::whole);
        }

    private:
        bool ended() const { return outcome_ || handler_.finished; }

        bool start()
        {
            started_ = true;
            if (!context_ || xmlCtxtResetPush(context_, head_.constData(), int(head_.size()), nullptr, nullptr) != 0) {
                outcome_ = PartRead::malformed;
                return false;
            }
            context_->userData = this;
            xmlSAXHandler &events = *context_->sax;
            events.startElement = [](void *data, const xmlChar *name, const xmlChar **attributes) {
                Feed &feed = *static_cast<Feed *>(data);
                feed.handler_.startElement(QByteArrayView(reinterpret_cast<const char *>(name)),
                                           Attributes(reinterpret_cast<const char **>(attributes)));
                feed.stopWhenFinished();
            };
            events.endElement = [](void *data, const xmlChar *name) {
                Feed &feed = *static_cast<Feed *>(data);
                feed.handler_.endElement(QByteArrayView(reinterpret_cast<const char *>(name)));
                feed.stopWhenFinished();
            };
            events.characters = [](void *data, const xmlChar *text, int length) {
                Feed &feed = *static_cast<Feed *>(data);
                feed.handler_.characters(QByteArrayView(reinterpret_cast<const char *>(text), length));
                feed.stopWhenFinished();
            };
            events.ignorableWhitespace = events.characters;
            events.error = stopAtError;
            events.internalSubset = [](void *data, const xmlChar *, const xmlChar *, const xmlChar *) {
                xmlStopParser(static_cast<Feed *>(data)->context_);
            };
            return true;
        }

        // Past the first error nothing more is parsed, even of what the scanner has passed.
        static void stopAtError(void *data, const char *, ...) { xmlStopParser(static_cast<Feed *>(data)->context_); }

        void stopWhenFinished()
        {
            if (handler_.finished)
                xmlStopParser(context_);
        }

        bool parse(QByteArrayView piece, bool last)
        {
            const int result = xmlParseChunk(context_, piece.data(), int(piece.size()), last);
            if (handler_.finished)
                return false;
            if (result != 0 || !context_->wellFormed) {
                outcome_ = PartRead::malformed;
                return false;
            }
            return true;
        }

        xmlParserCtxtPtr context_;
        H &handler_;
        PptxPartScanner scanner_;
        QByteArray head_;
        bool started_ = false;
        // The last piece went in as such: the parser has seen the part's end.
        bool terminated_ = false;
        std::optional<PartRead> outcome_;
    };

    std::unique_ptr<xmlParserCtxt, ContextFree> context_;
};

} // namespace PptxXmlReader
