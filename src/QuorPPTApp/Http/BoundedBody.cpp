/*
 * Feeds a reply's declared length and the bytes gathered so far into one shared check, so both
 * meet the same limit. A length equal to the limit still passes; one byte more discards the data
 * and aborts the reply.
 */
#include "BoundedBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

std::shared_ptr<BoundedBody> BoundedBody::follow(QNetworkReply &reply, qint64 limit)
{
    const std::shared_ptr<BoundedBody> body(new BoundedBody(limit));
    // Without a bound Qt reads ahead as far as the answer goes, whatever length it says.
    reply.setReadBufferSize(readPiece);
    QNetworkReply *const watched = &reply;
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [body, watched] {
        const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            body->refuseWhenPast(*watched, length.toLongLong());
    });
    QObject::connect(watched, &QNetworkReply::readyRead, watched, [body, watched] { body->takeRest(*watched); });
    return body;
}

void BoundedBody::takeRest(QNetworkReply &reply)
{
    if (tooLarge_)
        return;
    bytes_.append(reply.readAll());
    refuseWhenPast(reply, bytes_.size());
}

void BoundedBody::refuseWhenPast(QNetworkReply &reply, qint64 bytes)
{
    if (bytes <= limit_ || tooLarge_)
        return;
    // Set before the abort, because abort() emits finished() before it returns: a handler run from
    // there already sees the refusal and the emptied bytes.
    tooLarge_ = true;
    bytes_.clear();
    reply.abort();
}
