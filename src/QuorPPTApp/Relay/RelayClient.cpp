#include "RelayClient.h"
#include "Http/JsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

#ifndef QUOR_RELAY_HOST
#error "QUOR_RELAY_HOST names the relay server's host; the build sets it"
#endif

namespace {

const QString preparingText = QStringLiteral("正在为你准备跨网络通道…");
const QString readyText = QStringLiteral("跨网络通道已就绪");
const QString noAnswerText = QStringLiteral("中转服务器没回应，正在重试…");

QString unreachableText(const QString &description)
{
    return QStringLiteral("中转连不上（") + description + QStringLiteral("），正在重试…");
}

// Seconds before the next opening after `failures` failed ones in a row.
double retryDelay(int failures)
{
    // Called with 1 or more: the first failure waits 3 seconds, the second 4, and from the
    // eighteenth on it stays at 20.
    return std::min(failures + 2, 20);
}

std::optional<QString> textValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives 0 for a fraction or a number past qint64; a true 0 stays 0.
    const qint64 whole = value.toInteger();
    if (whole == 0 && value.toDouble() != 0)
        return std::nullopt;
    return whole;
}

// One query item, every character but the unreserved ones percent-encoded: "+" and "&"
// in a deck title reach the relay as themselves.
QByteArray queryItem(const QString &name, const QString &value)
{
    return QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

double RelayClient::pollDelay(int failures)
{
    if (failures <= 1)
        return pollInterval;
    return std::min(pollInterval * std::pow(2.0, failures - 1), longestPollInterval);
}

QString RelayClient::defaultOrigin()
{
    return QStringLiteral("https://" QUOR_RELAY_HOST);
}

std::shared_ptr<RelayClient> RelayClient::create(Scheduler &main, Scheduler &queue,
                                                 std::shared_ptr<Session> session, const QString &origin)
{
    return std::shared_ptr<RelayClient>(new RelayClient(main, queue, std::move(session), origin));
}

RelayClient::RelayClient(Scheduler &main, Scheduler &queue, std::shared_ptr<Session> session,
                         const QString &origin)
    : main_(main), queue_(queue), session_(std::move(session)), origin_(origin),
      base_(origin + QStringLiteral("/ppt/relay.php"))
{
}

void RelayClient::start()
{
    // stop raises the generation that is read back below. It also posts cancelAll ahead of the new
    // sendOpen, so on a queue that runs in order the cancel cannot hit the new request.
    stop();
    quint64 generation = 0;
    {
        std::lock_guard guard(lock_);
        wantRunning_ = true;
        retryCount_ = 0;
        generation = generation_;
    }
    openRoom(generation);
}

void RelayClient::stop()
{
    quint64 generation = 0;
    {
        std::lock_guard guard(lock_);
        wantRunning_ = false;
        running_ = false;
        room_.clear();
        key_.clear();
        cursor_ = 0;
        generation = ++generation_;
        pending_.cancel();
    }
    // Behind any step of the old generation that is running now, so whatever it sent goes too.
    queue_.post(weakly(shared_from_this(), [](RelayClient &client) { client.session_->cancelAll(); }));
    // Carries the new generation, which a following start keeps, so the absent link is still
    // reported on a restart.
    deliver(generation, [](RelayClient &client) {
        if (client.onLink)
            client.onLink(std::nullopt);
    });
}

// Holds after a stop as well, when nothing is wanted: the absent link posted by stop has to
// arrive. The steps that send an opening ask isWanted instead.
bool RelayClient::isGeneration(quint64 generation) const
{
    std::lock_guard guard(lock_);
    return generation_ == generation;
}

bool RelayClient::isWanted(quint64 generation) const
{
    std::lock_guard guard(lock_);
    return wantRunning_ && generation_ == generation;
}

void RelayClient::openRoom(quint64 generation)
{
    if (!isWanted(generation))
        return;
    deliver(generation, [](RelayClient &client) {
        if (client.onState)
            client.onState(preparingText);
    });
    // openRoom runs on the main thread from start but on the queue from a retry; posting makes
    // sendOpen, and so session_, run on the queue either way.
    queue_.post(weakly(shared_from_this(), [generation](RelayClient &client) { client.sendOpen(generation); }));
}

void RelayClient::sendOpen(quint64 generation)
{
    // Checked in the same step that sends: a stop after this point cancels the request.
    if (!isWanted(generation))
        return;
    session_->get(openUrl(), 0, weakly(shared_from_this(), [generation](RelayClient &client, const Answer &answer) {
        client.handleOpenAnswer(generation, answer);
    }));
}

void RelayClient::handleOpenAnswer(quint64 generation, const Answer &answer)
{
    if (const std::optional<Room> opened = parseOpenAnswer(answer)) {
        {
            std::lock_guard guard(lock_);
            if (!wantRunning_ || generation_ != generation)
                return;
            room_ = opened->room;
            key_ = opened->key;
            cursor_ = 0;
            running_ = true;
            retryCount_ = 0;
            pollFailures_ = 0;
        }
        deliver(generation, [link = phoneLink(*opened)](RelayClient &client) {
            if (client.onState)
                client.onState(readyText);
            if (client.onLink)
                client.onLink(link);
        });
        poll(generation);
        return;
    }
    int failures = 0;
    {
        std::lock_guard guard(lock_);
        if (!wantRunning_ || generation_ != generation)
            return;
        failures = ++retryCount_;
    }
    const QString text = answer.status ? noAnswerText : unreachableText(answer.transportError);
    deliver(generation, [text](RelayClient &client) {
        if (client.onState)
            client.onState(text);
    });
    scheduleStep(generation, retryDelay(failures), &RelayClient::openRoom);
}

void RelayClient::poll(quint64 generation)
{
    Room room;
    qint64 cursor = 0;
    {
        std::lock_guard guard(lock_);
        if (generation_ != generation || !running_ || room_.isEmpty())
            return;
        room = {room_, key_};
        cursor = cursor_;
    }
    const Status state = status ? status() : Status();
    session_->get(pollUrl(room, cursor, state), pollTimeout,
                  weakly(shared_from_this(), [generation](RelayClient &client, const Answer &answer) {
                      client.handlePollAnswer(generation, answer);
                  }));
}

void RelayClient::handlePollAnswer(quint64 generation, const Answer &answer)
{
    // The status is not looked at: a body of the right shape counts whatever it is.
    const std::optional<PollAnswer> parsed = parsePollAnswer(answer.body);
    int failures = 0;
    {
        std::lock_guard guard(lock_);
        if (generation_ != generation || !running_)
            return;
        if (parsed && parsed->cursor)
            cursor_ = *parsed->cursor;
        pollFailures_ = parsed ? 0 : pollFailures_ + 1;
        failures = pollFailures_;
    }
    if (parsed) {
        // Each in its own turn: a restart made by one command drops the ones after it.
        for (const Command &command : parsed->commands) {
            deliver(generation, [command](RelayClient &client) {
                if (client.onCommand)
                    client.onCommand(command.name, command.number, command.text);
            });
        }
    }
    scheduleStep(generation, pollDelay(failures), &RelayClient::poll);
}

void RelayClient::scheduleStep(quint64 generation, double delay, void (RelayClient::*step)(quint64))
{
    TimerHandle handle = queue_.postAfter(delay, weakly(shared_from_this(), [generation, step](RelayClient &client) {
        (client.*step)(generation);
    }));
    // A stop may have come between postAfter and this lock. The handle is then not stored, so it
    // cannot replace that of a newer generation, and the step finds its number out of date and
    // returns.
    std::lock_guard guard(lock_);
    if (generation_ == generation)
        pending_ = std::move(handle);
}

void RelayClient::deliver(quint64 generation, std::function<void(RelayClient &)> call)
{
    main_.post(weakly(shared_from_this(), [generation, call = std::move(call)](RelayClient &client) {
        // Tested when the task runs, not when it is posted, so a stop made by an earlier callback
        // counts too.
        if (client.isGeneration(generation))
            call(client);
    }));
}

QUrl RelayClient::openUrl() const
{
    return QUrl(base_ + QStringLiteral("?action=open"));
}

QUrl RelayClient::pollUrl(const Room &room, qint64 cursor, const Status &state) const
{
    QByteArrayList items{
        queryItem(QStringLiteral("action"), QStringLiteral("poll")),
        queryItem(QStringLiteral("room"), room.room),
        queryItem(QStringLiteral("key"), room.key),
        queryItem(QStringLiteral("cursor"), QString::number(cursor)),
    };
    for (auto item = state.cbegin(); item != state.cend(); ++item)
        items.append(queryItem(item.key(), item.value()));
    QUrl url(base_);
    // The items are encoded already and StrictMode takes them as they stand: a value A+B&C travels
    // as A%2BB%26C.
    url.setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
    return url;
}

std::optional<QUrl> RelayClient::phoneLink(const Room &room) const
{
    // Room ab and key cd give the fragment r:ab:cd. Browsers do not send the fragment when they
    // load a page, so the key stays out of that request.
    const QUrl link(origin_ + QStringLiteral("/ppt/relay.html#r:") + room.room + u':' + room.key);
    if (!link.isValid())
        return std::nullopt;
    return link;
}

std::optional<RelayClient::Room> RelayClient::parseOpenAnswer(const Answer &answer)
{
    if (answer.status != 200)
        return std::nullopt;
    const std::optional<QJsonObject> object = jsonObject(answer.body);
    if (!object)
        return std::nullopt;
    const std::optional<QString> room = textValue(object->value(QStringLiteral("room")));
    const std::optional<QString> key = textValue(object->value(QStringLiteral("key")));
    // An empty room would never be polled: the relay would say ready and stay deaf.
    if (!room || !key || room->isEmpty() || key->isEmpty())
        return std::nullopt;
    return Room{*room, *key};
}

std::optional<RelayClient::PollAnswer> RelayClient::parsePollAnswer(const QByteArray &body)
{
    const std::optional<QJsonObject> parsed = jsonObject(body);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    const QJsonValue commands = object.value(QStringLiteral("cmds"));
    if (!commands.isArray())
        return std::nullopt;
    const QJsonArray list = commands.toArray();
    // One element that is not an object rejects the whole body, its cursor included, so cursor_
    // does not move. An object of an unknown kind is merely skipped in the loop below, and the
    // cursor still moves past it.
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue &command) { return command.isObject(); }))
        return std::nullopt;
    PollAnswer answer{integerValue(object.value(QStringLiteral("cursor"))), {}};
    for (const QJsonValue &command : list) {
        if (const std::optional<Command> parsed = parseCommand(command.toObject()))
            answer.commands.append(*parsed);
    }
    return answer;
}

std::optional<RelayClient::Command> RelayClient::parseCommand(const QJsonObject &command)
{
    const std::optional<QString> kind = textValue(command.value(QStringLiteral("t")));
    if (!kind)
        return std::nullopt;
    // A field of the wrong type is treated as a missing one: t nav with the text 3 as page becomes
    // the name next with number 0.
    const auto text = [&](const char *name, const QString &fallback) {
        return textValue(command.value(QLatin1String(name))).value_or(fallback);
    };
    const auto integer = [&](const char *name) {
        return integerValue(command.value(QLatin1String(name))).value_or(0);
    };
    if (*kind == u"nav")
        return Command{text("action", QStringLiteral("next")), integer("page"), {}};
    if (*kind == u"control")
        return Command{text("kind", {}), integer("value"), {}};
    if (*kind == u"cue")
        return Command{QStringLiteral("cue"), 0, text("text", {})};
    return std::nullopt;
}
