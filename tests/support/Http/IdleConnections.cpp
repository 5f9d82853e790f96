#include "IdleConnections.h"

#include "LoopbackClient.h"

#include <algorithm>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

IdleConnections::IdleConnections(quint16 port, QList<QByteArray> addresses, int count, QByteArray firstBytes)
    : stop_(::eventfd(0, EFD_CLOEXEC))
{
    thread_ = std::thread([=, this] { run(port, addresses, count, firstBytes); });
}

IdleConnections::~IdleConnections()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
}

void IdleConnections::run(quint16 port, QList<QByteArray> addresses, int count, QByteArray firstBytes)
{
    struct Held
    {
        QByteArray from;
        std::unique_ptr<LoopbackClient> client;
    };
    std::vector<Held> held;
    const auto open = [&](Held &slot) {
        slot.client = std::make_unique<LoopbackClient>(port, slot.from);
        if (!firstBytes.isEmpty())
            slot.client->send(firstBytes);
        ++opened_;
    };
    for (const QByteArray &from : addresses) {
        for (int i = 0; i < count; ++i) {
            held.push_back({from, nullptr});
            open(held.back());
        }
    }
    std::vector<pollfd> entries;
    for (;;) {
        entries.assign(1, pollfd{stop_, POLLIN, 0});
        for (const Held &slot : held)
            entries.push_back(pollfd{slot.client->descriptor(), POLLIN | POLLRDHUP, 0});
        // A connection the server refused outright is tried again soon, as an attacker would.
        const bool anyRefused = std::any_of(held.cbegin(), held.cend(), [](const Held &slot) {
            return !slot.client->isConnected();
        });
        if (::poll(entries.data(), entries.size(), anyRefused ? 10 : -1) < 0)
            continue;
        if (entries[0].revents != 0)
            return;
        // Whatever the server did to a connection, answered or closed it, it is opened anew.
        for (size_t i = 0; i < held.size(); ++i) {
            if (entries[i + 1].revents != 0 || !held[i].client->isConnected())
                open(held[i]);
        }
    }
}
