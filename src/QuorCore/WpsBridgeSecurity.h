#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>
#include <optional>

// Guards the loopback bridge that the WPS add-on talks to, and renders the add-on's code
// with the session token built in. A new value, with a fresh token, for every listener.
struct WpsBridgeSecurity final
{
    static constexpr const char *tokenHeaderName = "X-Quor-Bridge-Token";
    static constexpr const char *bridgeVersion = "4.0.0.1";

    // Without a token a fresh random one is drawn.
    explicit WpsBridgeSecurity(quint16 port, std::optional<QString> sessionToken = std::nullopt);

    // 32 lowercase hexadecimal digits from the system's secure random source.
    static QString generateRandomToken();

    // True when a request with this path (query included) and these headers (names as
    // received) may be served: loopback Host with our port, an allowed or absent Origin,
    // and the session token on every path under "/api/".
    bool validateRequest(const QString &path, const QMap<QString, QString> &headers) const;

    // Equal UTF-8 bytes; for equal lengths it reads every byte, whatever differs.
    static bool constantTimeEqual(const QString &left, const QString &right);

    // The add-on script ("main.js") and the page that carries it inline.
    QString renderBridgeJs() const;
    QString renderBridgeHtml() const;

    quint16 port = 0;
    QString sessionToken;
};
