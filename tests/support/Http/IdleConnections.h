#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <thread>

// A peer that locks a server out as cheaply as it can: it holds `count` connections from
// each of its addresses, sends nothing on them (or a request head it never ends), and opens
// a new one for each the server closes. Runs on a thread of its own until it goes.
class IdleConnections final
{
public:
    IdleConnections(quint16 port, QList<QByteArray> addresses, int count, QByteArray firstBytes = {});
    ~IdleConnections();
    IdleConnections(const IdleConnections &) = delete;
    IdleConnections &operator=(const IdleConnections &) = delete;

    // Connections opened so far, reopened ones included.
    int opened() const { return opened_; }

private:
    void run(quint16 port, QList<QByteArray> addresses, int count, QByteArray firstBytes);

    std::atomic<int> opened_{0};
    int stop_ = -1; // an eventfd that ends the thread's wait
    std::thread thread_;
};
