// The relay's URL loading on Qt's network access: an ephemeral session (cookies in memory
// only, no cache, no stored credentials), Qt's default redirect policy, which never follows
// HTTPS to HTTP, for three redirects at most, the session's two limits, and answers taken
// as they come up to the size limit.
#include "RelayClient.h"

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
const char *oversizedProperty = "quorOversized";

// What Qt may hold of an answer before we take it.
constexpr qint64 readPiece = 64 * 1024;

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

RelayClient::Answer answerOf(QNetworkReply &reply, const QUrl &requested, const QByteArray &body)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply.property(oversizedProperty).toBool())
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
    return {status.toInt(), body, {}};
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
        // The body is taken as it comes: Qt would read ahead without bound for an answer that
        // does not say its length.
        reply->setReadBufferSize(readPiece);
        auto body = std::make_shared<QByteArray>();

        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
            reply->setProperty(timedOutProperty, true);
            reply->abort();
        });
        deadline->start(milliseconds(RelayClient::resourceTimeout));
        const auto refuseWhenPast = [reply](qint64 bytes) {
            if (bytes > RelayClient::answerSizeLimit && !reply->property(oversizedProperty).toBool()) {
                reply->setProperty(oversizedProperty, true);
                reply->abort();
            }
        };
        // An answer that says it is too long is refused before its body is read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseWhenPast] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                refuseWhenPast(length.toLongLong());
        });
        const auto take = [reply, body, refuseWhenPast] {
            if (reply->property(oversizedProperty).toBool())
                return;
            body->append(reply->readAll());
            refuseWhenPast(body->size());
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, url, body, take, done = std::move(done)] {
            reply->deleteLater();
            take();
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
