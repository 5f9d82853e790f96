#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

class QNetworkReply;

// The body of a network answer, read within a size: an answer that says it is longer is
// refused before its body comes, one that turns out longer is aborted once past it, and Qt
// never reads further ahead than one piece, so a huge answer costs little of it.
class BoundedBody final
{
public:
    // Follows `reply` from now on: call before its first bytes can come. The body lives as
    // long as the last holder of it, the reply's own handlers included.
    static std::shared_ptr<BoundedBody> follow(QNetworkReply &reply, qint64 limit);

    // What came so far; empty once the answer was found too long.
    const QByteArray &bytes() const { return bytes_; }
    bool isTooLarge() const { return tooLarge_; }
    // Takes what Qt still holds: once the reply has finished, before reading the body.
    void takeRest(QNetworkReply &reply);

    static constexpr qint64 readPiece = 64 * 1024;

private:
    explicit BoundedBody(qint64 limit) : limit_(limit) {}
    void refuseWhenPast(QNetworkReply &reply, qint64 bytes);

    qint64 limit_;
    QByteArray bytes_;
    bool tooLarge_ = false;
};
