#pragma once

#include "Relay/RelayClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <deque>
#include <functional>

// The relay's URL loading without a network: records every GET, with the virtual time it
// was sent at, and answers on the relay's queue, at once through `server` or later when the
// test calls `respond`.
class FakeRelaySession final : public RelayClient::Session
{
public:
    using Answer = RelayClient::Answer;

    struct Request
    {
        QUrl url;
        double timeout = 0;
        TimePoint sentAt;
        RelayClient::AnswerHandler done;
        bool answered = false;
        bool cancelled = false;
    };

    explicit FakeRelaySession(Scheduler &queue) : queue_(queue) {}

    void get(const QUrl &url, double timeout, RelayClient::AnswerHandler done) override
    {
        requests.push_back({url, timeout, queue_.now(), std::move(done)});
        if (server) {
            if (const std::optional<Answer> answer = server(url))
                respond(requests.size() - 1, *answer);
        }
    }

    void cancelAll() override
    {
        ++cancelCount;
        for (Request &request : requests)
            request.cancelled = request.cancelled || !request.answered;
    }

    // Answers request `index` on the relay's queue, unless it is cancelled before.
    void respond(size_t index, const Answer &answer)
    {
        requests[index].answered = true;
        queue_.post([this, index, answer] {
            if (!requests[index].cancelled)
                requests[index].done(answer);
        });
    }

    // The requests whose URL has this "action", in order.
    std::vector<const Request *> withAction(const QString &action) const
    {
        std::vector<const Request *> found;
        for (const Request &request : requests)
            if (queryValue(request.url, QStringLiteral("action")) == action)
                found.push_back(&request);
        return found;
    }

    static QString queryValue(const QUrl &url, const QString &name)
    {
        return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
    }

    static Answer json(const QByteArray &body, int status = 200) { return {status, body, {}}; }
    static Answer opened(const QString &room, const QString &key)
    {
        return json(QJsonDocument(QJsonObject{{"room", room}, {"key", key}}).toJson(QJsonDocument::Compact));
    }
    static Answer unreachable(const QString &description) { return {std::nullopt, {}, description}; }

    // Answers a request as it comes, or holds it when it gives nothing.
    std::function<std::optional<Answer>(const QUrl &url)> server;
    std::deque<Request> requests;
    int cancelCount = 0;

private:
    Scheduler &queue_;
};
