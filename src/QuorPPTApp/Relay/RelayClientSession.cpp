// The relay's URL loading on Qt's network access: an ephemeral session (cookies in memory
// only, no cache, no stored credentials), Qt's default redirect policy, which never follows
// HTTPS to HTTP, for three redirects at most, the session's two limits, and answers taken
// as they come up to the size limit.
#include "RelayClient.h"

#include "Http/BoundedBody.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

namespace {

const char *cancelledProperty = "quorCancelled";
const char *timedOutProperty = "quorTimedOut";

int milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

// Qt's description of a failed exchange, with no query, fragment or user part of any URL
// in it: the polls carry the room's key.
QString describe(const QNetworkReply &reply, const QUrl &requested)
{
    QString description = reply.errorString();
    for (const QUrl &url : {requested, reply.url()}) {
        const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        for (const QUrl::FormattingOptions form : {QUrl::FormattingOptions(QUrl::FullyEncoded),
                                                   QUrl::FormattingOptions(QUrl::PrettyDecoded)}) {
            const QString shown = url.toString(form);
            if (!shown.isEmpty())
                description.replace(shown, bare.toString(form));
        }
    }
    return description;
}

RelayClient::Answer answerOf(QNetworkReply &reply, const QUrl &requested, const BoundedBody &body)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (body.isTooLarge())
        return {status.isValid() ? status.toInt() : 0, {}, {}};
    if (reply.property(timedOutProperty).toBool() || reply.error() == QNetworkReply::OperationCanceledError) {
        // Only the two limits abort a request that is still wanted; Qt calls that "canceled".
        return {std::nullopt, {}, QStringLiteral("The request timed out.")};
    }
    // Errors below the content range are the connection's (refused, TLS, redirects, proxy):
    // no HTTP answer to speak of, whatever came before the failure.
    const bool connectionFailed =
        reply.error() != QNetworkReply::NoError && reply.error() < QNetworkReply::ContentAccessDenied;
    if (connectionFailed || !status.isValid())
        return {std::nullopt, {}, describe(reply, requested)};
    return {status.toInt(), body.bytes(), {}};
}

class QtRelaySession final : public RelayClient::Session
{
public:
    explicit QtRelaySession(QList<QSslCertificate> extraAuthorities)
        : extraAuthorities_(std::move(extraAuthorities))
    {
    }

    ~QtRelaySession() override
    {
        // It lives on the relay's queue; its replies go with it, their handlers unheard.
        if (manager_)
            manager_->deleteLater();
    }

    void get(const QUrl &url, double timeout, RelayClient::AnswerHandler done) override
    {
        QNetworkAccessManager &network = manager();
        QNetworkRequest request(url);
        request.setTransferTimeout(milliseconds(timeout > 0 ? timeout : RelayClient::requestTimeout));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setMaximumRedirectsAllowed(RelayClient::maxRedirects);
        if (!extraAuthorities_.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(extraAuthorities_);
            request.setSslConfiguration(tls);
        }
        QNetworkReply *reply = network.get(request);
        const std::shared_ptr<BoundedBody> body = BoundedBody::follow(*reply, RelayClient::answerSizeLimit);

        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
            reply->setProperty(timedOutProperty, true);
            reply->abort();
        });
        deadline->start(milliseconds(RelayClient::resourceTimeout));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, url, body, done = std::move(done)] {
            reply->deleteLater();
            body->takeRest(*reply);
            if (!reply->property(cancelledProperty).toBool() && done)
                done(answerOf(*reply, url, *body));
        });
    }

    void cancelAll() override
    {
        if (!manager_)
            return;
        for (QNetworkReply *reply : manager_->findChildren<QNetworkReply *>()) {
            reply->setProperty(cancelledProperty, true);
            reply->abort();
        }
    }

private:
    // Made on first use, on the relay's queue, where it stays.
    QNetworkAccessManager &manager()
    {
        if (!manager_)
            manager_ = new QNetworkAccessManager;
        Q_ASSERT(manager_->thread() == QThread::currentThread());
        return *manager_;
    }

    const QList<QSslCertificate> extraAuthorities_;
    QPointer<QNetworkAccessManager> manager_;
};

} // namespace

std::shared_ptr<RelayClient::Session> RelayClient::makeSession(const QList<QSslCertificate> &extraAuthorities)
{
    return std::make_shared<QtRelaySession>(extraAuthorities);
}
