/*
 * Checks the update server for newer versions and publishes the result through the center's
 * notifying fields. A process-wide holder owns the schedulers and settings the center only refers
 * to, so the center has to go before them. check() fetches the manifest under an idle timeout and
 * an overall deadline; either way the reply's finished signal leads to finishCheck() and, for a
 * readable manifest, to setManifest(). The update flags are worked out on each read from the
 * manifest and the current versions. checkOwnsStatusLine_ decides whether a check may write the
 * status line it shares with an install.
 */
#include "UpdateCenter.h"

#include "Http/BoundedBody.h"
#include "QtScheduler.h"
#include "Settings.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

// The shared center with this machine's facilities. A child of the application object, so
// it goes with it; its worker is joined at quit, like every other queue.
class SharedUpdateCenter final : public QObject
{
public:
    SharedUpdateCenter() : QObject(qApp)
    {
        const QString version = QCoreApplication::applicationVersion();
        center = new UpdateCenter(
            {
                .main = mainThread,
                .worker = worker,
                .settings = settings,
                .shortVersion = version.isEmpty() ? std::nullopt : std::optional<QString>(version),
            },
            this);
        // Stopping the center first cancels a running adb, so that joining the worker does not
        // have to wait out the adb timeout.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            center->stop();
            worker.stop();
        });
    }
    ~SharedUpdateCenter() override
    {
        center->stop();
        worker.stop();
        // Deleted by hand: as a mere child it would go in ~QObject, after the schedulers and
        // settings it refers to were already destroyed.
        delete center;
    }

    MainThreadScheduler mainThread;
    SerialQueue worker{QStringLiteral("com.quor.mivodrane.updates")};
    QtSettings settings;
    UpdateCenter *center = nullptr;
};

// The QPointer turns null whether endShared() or the application object deletes the holder, so
// neither leaves a dangling instance behind.
QPointer<SharedUpdateCenter> &sharedInstance()
{
    static QPointer<SharedUpdateCenter> instance;
    return instance;
}

} // namespace

UpdateCenter &UpdateCenter::shared()
{
    QPointer<SharedUpdateCenter> &instance = sharedInstance();
    if (!instance)
        instance = new SharedUpdateCenter;
    return *instance->center;
}

void UpdateCenter::endShared()
{
    delete sharedInstance().data();
}

QUrl UpdateCenter::defaultServer()
{
    return QUrl(QStringLiteral("https://" QUOR_UPDATE_HOST));
}

// The network manager is a child of the center and the parent of its replies, so requests still
// under way go with the center.
UpdateCenter::UpdateCenter(Environment environment, QObject *parent)
    : QObject(parent), env_(std::move(environment)), network_(new QNetworkAccessManager(this))
{
}

UpdateCenter::~UpdateCenter()
{
    stop();
}

// Jobs share alive_ and read it between their steps, while the cancellation reaches an adb run
// already going. The flag is never raised again, so a job that starts later only removes its
// download.
void UpdateCenter::stop()
{
    *alive_ = false;
    processes_->cancel();
}

QUrl UpdateCenter::manifestURL() const
{
    QUrl url = env_.server;
    url.setPath(QStringLiteral("/ppt/version.json"));
    return url;
}

// Pieces are compared as numbers, not text: for "4.1.10" and "4.1.9" the third pair is 10 and 9,
// so the result is 1. The shorter version is padded with zeros, which makes "4.1" equal to
// "4.1.0". A piece that yields no number counts as 0.
int UpdateCenter::compare(const QString &a, const QString &b)
{
    const auto pieces = [](const QString &version) {
        QList<qint64> numbers;
        for (const QString &piece : TextRules::splitCharacters(version, u'.', -1, false))
            numbers.append(TextRules::decimalInteger(piece).value_or(0));
        return numbers;
    };
    const QList<qint64> left = pieces(a);
    const QList<qint64> right = pieces(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = left.value(i, 0);
        const qint64 y = right.value(i, 0);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

// Without a version text the application counts as "0", so a manifest version such as "1.0" shows
// as an update.
QString UpdateCenter::macVersion() const
{
    return env_.shortVersion.value_or(QStringLiteral("0"));
}

qint64 UpdateCenter::macBuild() const
{
    if (!env_.bundleVersion)
        return 0;
    return TextRules::decimalInteger(*env_.bundleVersion).value_or(0);
}

// Reads what runADBInstall() stored after a success; until then the built-in default stands in.
QString UpdateCenter::glassesInstalledVersion() const
{
    return env_.settings.text(installedVersionKey).value_or(defaultInstalledVersion);
}

bool UpdateCenter::hasMacUpdate() const
{
    return manifest_ && manifest_->mac && compare(manifest_->mac->version, macVersion()) == 1;
}

bool UpdateCenter::hasGlassesUpdate() const
{
    return manifest_ && manifest_->glasses &&
           compare(manifest_->glasses->version, glassesInstalledVersion()) == 1;
}

// Shared by checks and downloads. The timeout comes in seconds and is set in milliseconds (12
// becomes 12000); Qt restarts it whenever bytes move, so it limits silence, not total time.
QNetworkRequest UpdateCenter::request(const QUrl &url, double timeout) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(timeout * 1000));
    if (!env_.extraCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(env_.extraCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

void UpdateCenter::check()
{
    if (checking_)
        return;
    setChecking(true);
    // An install already running keeps the line; one that starts during the check takes it by
    // clearing this flag.
    checkOwnsStatusLine_ = !installing_;
    if (checkOwnsStatusLine_)
        setStatusLine(QStringLiteral("正在检查…"));
    QNetworkReply *reply = network_->get(request(manifestURL(), env_.manifestTimeout));
    // Counted from the start: a server that trickles its bytes never lets the idle timeout end it.
    checkDeadline_ = env_.main.postAfter(env_.manifestTimeout, [reply = QPointer<QNetworkReply>(reply)] {
        // abort() makes the reply emit finished, so a check that runs out of time still ends in
        // finishCheck(). The QPointer covers a reply that is already deleted.
        if (reply)
            reply->abort();
    });
    const std::shared_ptr<BoundedBody> body = BoundedBody::follow(*reply, manifestSizeLimit);
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        body->takeRest(*reply);
        finishCheck(reply, *body);
    });
}

bool UpdateCenter::isAnswered(const QNetworkReply &reply)
{
    // Only a failure to get an answer is an error: an error page is an answer, read as one.
    if (reply.error() == QNetworkReply::NoError)
        return true;
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply.error();
    // The two ranges hold Qt's errors for HTTP 4xx and 5xx answers, so a 404 or 503 counts as
    // answered. A connection that breaks in the middle of the body has a status too, but its error
    // lies outside both ranges.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QString UpdateCenter::withoutCredentials(QString text, const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        const QString shown = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
        for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
            if (!form.isEmpty())
                text.replace(form, shown);
    }
    return text;
}

void UpdateCenter::finishCheck(QNetworkReply *reply, const BoundedBody &body)
{
    const bool tooLarge = body.isTooLarge();
    checkDeadline_.cancel();
    setChecking(false);
    // Set for failed checks as well: it is the time of the last attempt that ended.
    setLastChecked(env_.wallClock());
    // An oversized body is kept out of this branch whatever the reply's error says; it is reported
    // below as an unreadable manifest.
    if (!tooLarge && !isAnswered(*reply)) {
        // Nothing here cancels a check but its timeouts, which Qt reports as a cancel; its
        // other texts may carry a whole link.
        const QString description =
            reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("请求超时")
                : withoutCredentials(reply->errorString(), {reply->request().url(), reply->url()});
        showCheckStatus(QStringLiteral("检查失败：") + description);
        return;
    }
    const std::optional<UpdateManifest> decoded =
        tooLarge ? std::nullopt : UpdateManifest::decode(body.bytes());
    // A failed or unreadable check leaves the previous manifest, and the update flags drawn from
    // it, in place.
    if (!decoded) {
        showCheckStatus(QStringLiteral("版本信息读不出来"));
        return;
    }
    // Has to come before the status, because the two update flags read manifest_.
    setManifest(decoded);
    showCheckStatus(hasMacUpdate() || hasGlassesUpdate() ? QStringLiteral("有新版本可用")
                                                         : QStringLiteral("已经是最新版"));
}

void UpdateCenter::showCheckStatus(const QString &status)
{
    if (checkOwnsStatusLine_)
        setStatusLine(status);
}

// updatesChanged follows only a real change: a check that brings an equal manifest emits neither
// signal.
void UpdateCenter::setManifest(const std::optional<UpdateManifest> &manifest)
{
    if (publish(manifest_, manifest, &UpdateCenter::manifestChanged))
        Q_EMIT updatesChanged();
}
