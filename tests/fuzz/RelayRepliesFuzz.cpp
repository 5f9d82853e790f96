// The relay server's answers: the opening of a room, then the polls with the phone's
// commands; and the links and poll addresses that a room makes.
//
// Input: one byte (0 for a status other than 200, then two bytes of it), then the body.

#include "DiscardingScheduler.h"
#include "FuzzSupport.h"
#include "Relay/RelayClient.h"

#include <QUrlQuery>

namespace {

const QString origin = QStringLiteral("https://relay.example:8443");

RelayClient &client()
{
    static DiscardingScheduler scheduler;
    static const std::shared_ptr<RelayClient> client = RelayClient::create(scheduler, scheduler, nullptr, origin);
    return *client;
}

// As the relay's text travels: UTF-8 of whole characters.
QString sent(const QString &text)
{
    return Fuzz::anyText(text.toUtf8());
}

void opening(const RelayClient::Answer &answer)
{
    const std::optional<RelayClient::Room> room = RelayClient::parseOpenAnswer(answer);
    if (!room)
        return;
    FUZZ_CHECK(answer.status == 200 && !room->room.isEmpty() && !room->key.isEmpty());

    // Whatever the room and key, the phone link leads to the relay's own page.
    if (const std::optional<QUrl> link = client().phoneLink(*room)) {
        FUZZ_CHECK(link->scheme() == u"https" && link->host() == u"relay.example" && link->port() == 8443);
        FUZZ_CHECK(link->path() == u"/ppt/relay.html" && link->userInfo().isEmpty() && !link->hasQuery());
    }
    // And a poll asks the relay's endpoint for exactly this room and key.
    const QUrl poll = client().pollUrl(*room, 7, {{QStringLiteral("title"), room->key}});
    FUZZ_CHECK(poll.host() == u"relay.example" && poll.path() == u"/ppt/relay.php" && !poll.hasFragment());
    const QUrlQuery query(poll);
    FUZZ_CHECK(query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded) == u"poll");
    FUZZ_CHECK(query.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded) == sent(room->room));
    FUZZ_CHECK(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) == sent(room->key));
    FUZZ_CHECK(query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded) == u"7");
    FUZZ_CHECK(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded) == sent(room->key));
    FUZZ_CHECK(query.queryItems().size() == 5);
}

void polling(const QByteArray &body)
{
    const std::optional<RelayClient::PollAnswer> answer = RelayClient::parsePollAnswer(body);
    if (!answer)
        return;
    // Only a cue carries a text, and no number.
    for (const RelayClient::Command &command : answer->commands) {
        if (!command.text.isEmpty())
            FUZZ_CHECK(command.name == u"cue" && command.number == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const int status = input.byte() == 0 ? input.u16() : 200;
    const QByteArray body = input.rest();
    opening({status, body, {}});
    polling(body);
    return 0;
}
