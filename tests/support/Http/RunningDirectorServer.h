#pragma once

#include "LoopbackClient.h"
#include "Phone/DirectorServer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <functional>
#include <future>
#include <vector>

// Runs the main thread's events until `condition` holds; false after `timeoutMilliseconds`.
bool pumpMainThreadUntil(const std::function<bool()> &condition, int timeoutMilliseconds = 5000);

// Runs blocking client work on another thread while the main thread, where the phone
// console server lives, keeps handling its events; gives the work's result.
template <typename Work>
auto whileMainThreadRuns(Work work) -> decltype(work())
{
    std::atomic<bool> done{false};
    auto result = std::async(std::launch::async, [&] {
        auto value = work();
        done = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        return value;
    });
    pumpMainThreadUntil([&] { return done.load(); }, 15000);
    return result.get();
}

// What a phone's request carries besides its method, path and body.
struct PhoneRequestHeaders
{
    bool token = true;
    bool origin = true; // POST only, as browsers send it
    QByteArray contentType = "application/json"; // POST only; empty: none
    QByteArray extra; // further header lines, each ending in CR LF

    static PhoneRequestHeaders withoutToken();
    // Another token than the server's, or the server's earlier one.
    static PhoneRequestHeaders withToken(const QString &token);
    static PhoneRequestHeaders withoutOrigin();
    static PhoneRequestHeaders withContentType(const QByteArray &type);
};

// A request as the phone console page sends it to `host` (address and port), with `token`.
QByteArray phoneRequest(const QByteArray &method, const QByteArray &path, const QByteArray &body, const QString &host,
                        const QString &token, const PhoneRequestHeaders &headers = {});

// A real phone console server on 127.0.0.1 (unless told another address) that publishes a made-up LAN address, so a test
// speaks to it as a phone would (Host and Origin naming that address) without leaving
// loopback; every onLink call is kept.
class RunningDirectorServer final
{
public:
    static constexpr const char *publishedAddress = "192.168.1.20";

    struct Link
    {
        std::optional<QUrl> link;
        std::optional<QString> message;
        bool operator==(const Link &) const = default;
    };

    using Headers = PhoneRequestHeaders;

    explicit RunningDirectorServer(Scheduler &mainThread, DirectorServerEnvironment environment = {});

    // Starts, and on a new link takes its port, host and token; true once running.
    bool start();

    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                       const Headers &headers = {}) const;
    // Sends the bytes, half-closes and reads the reply.
    HttpReply exchange(const QByteArray &bytes) const;
    HttpReply send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                   const Headers &headers = {}) const;
    // The status line's code and text only ("202 Accepted").
    QByteArray status(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                      const Headers &headers = {}) const;

    std::shared_ptr<DirectorServer> server;
    std::vector<Link> links;
    quint16 port = 0;
    QString host;
    QString token;
};
