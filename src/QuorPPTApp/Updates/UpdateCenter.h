#pragma once

#include "ProcessRunner.h"
#include "ProgramPaths.h"
#include "Scheduler.h"
#include "UpdateManifest.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTemporaryFile;
class BoundedBody;
class Settings;

// Tells whether a newer application or glasses package is out, from the update server's
// manifest, and installs the glasses package over adb on glasses attached by USB, only once
// the downloaded file matched the manifest's digest and size. Lives on the main thread, the
// only one that writes its published fields; the downloaded file's checks and adb run on a
// worker queue, and nothing they hand back runs once the center is gone.
class UpdateCenter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<UpdateManifest> manifest READ manifest NOTIFY manifestChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastChecked READ lastChecked NOTIFY lastCheckedChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(QString macVersion READ macVersion CONSTANT)
    Q_PROPERTY(qint64 macBuild READ macBuild CONSTANT)
    Q_PROPERTY(QString glassesInstalledVersion READ glassesInstalledVersion NOTIFY updatesChanged)
    Q_PROPERTY(bool hasMacUpdate READ hasMacUpdate NOTIFY updatesChanged)
    Q_PROPERTY(bool hasGlassesUpdate READ hasGlassesUpdate NOTIFY updatesChanged)

public:
    // Both schedulers outlive the center and the last task it handed the worker.
    struct Environment
    {
        Scheduler &main;
        // Moves and checks the downloaded file and runs adb; blocks for as long as adb takes.
        Scheduler &worker;
        Settings &settings;
        // Scheme, host and port of the update server.
        QUrl server = defaultServer();
        QStringList adbCandidates = ProgramPaths::standard().adbCandidates;
        // Where the downloaded package is stored.
        QString temporaryFolder = QDir::tempPath();
        // The application's version texts (short version and build); absent when it has none.
        std::optional<QString> shortVersion = std::nullopt;
        std::optional<QString> bundleVersion = std::nullopt;
        // For `lastChecked`, which the update sheet shows as a time of day.
        std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };
        // Seconds from its start before a check fails.
        double manifestTimeout = 12;
        // Seconds without a byte before a download fails.
        double downloadTimeout = 60;
        // Seconds before adb is ended. No limit of the update center's own fits an install,
        // which copies the whole package to the glasses and installs it there: five minutes.
        double adbTimeout = 300;
        // Trusted besides the system's authorities (tests trust their own server).
        QList<QSslCertificate> extraCertificates = {};
    };

    static inline const QString installedVersionKey = QStringLiteral("glassesInstalledVersion");
    static inline const QString defaultInstalledVersion = QStringLiteral("4.1.10");
    // A manifest is a few hundred bytes; a larger answer is no manifest.
    static constexpr qint64 manifestSizeLimit = 1 << 20;

    // The process's center, created on first use on the main thread with this machine's
    // facilities. It stops when the event loop ends and goes with `endShared`.
    static UpdateCenter &shared();
    // Lets the shared center go, its worker joined and its network objects with it: before
    // the application object, which they need on their way out. Main thread.
    static void endShared();
    // "https://" and the update server's host, a setting of the build.
    static QUrl defaultServer();

    explicit UpdateCenter(Environment environment, QObject *parent = nullptr);
    ~UpdateCenter() override;
    UpdateCenter(const UpdateCenter &) = delete;
    UpdateCenter &operator=(const UpdateCenter &) = delete;

    // Ends the adb run under way, from any thread; nothing the worker does from then on
    // comes back. For the application's end; the center goes soon after.
    void stop();

    // Reads the manifest unless a check is under way. Main thread.
    void check();
    // Downloads, checks and installs the current manifest's glasses package unless an
    // install is under way. Main thread.
    void installGlasses();

    // 1 when `a` is the newer dotted version, -1 when `b` is, 0 when they are equal.
    static int compare(const QString &a, const QString &b);

    QUrl manifestURL() const;

    // The text with every form of the links replaced by the link without its user
    // information, query and fragment, where a credential would be.
    static QString withoutCredentials(QString text, const QList<QUrl> &urls);

    // Published fields.
    const std::optional<UpdateManifest> &manifest() const { return manifest_; }
    bool checking() const { return checking_; }
    bool installing() const { return installing_; }
    const std::optional<QDateTime> &lastChecked() const { return lastChecked_; }
    const QString &statusLine() const { return statusLine_; }

    // Derived on each read.
    QString macVersion() const;
    qint64 macBuild() const;
    // The glasses package version the last successful install put on the glasses.
    QString glassesInstalledVersion() const;
    bool hasMacUpdate() const;
    bool hasGlassesUpdate() const;

Q_SIGNALS:
    void manifestChanged();
    void checkingChanged();
    void installingChanged();
    void lastCheckedChanged();
    void statusLineChanged();
    // The manifest or the installed glasses version changed: the update flags may have.
    void updatesChanged();

private:
    // What the worker needs of an install: copies only, and the way back to the center.
    struct InstallJob
    {
        UpdateEntry entry;
        QString downloadedPath;
        QString temporaryFolder;
        QStringList adbCandidates;
        double adbTimeout;
        std::shared_ptr<const ProcessCancellation> processes;
        Scheduler *main;
        QPointer<UpdateCenter> center;               // read on the main thread only
        std::shared_ptr<const std::atomic<bool>> alive; // false once the center is going

        // Runs `work` on the main thread while the center lives.
        void deliver(std::function<void(UpdateCenter &)> work) const;
        void fail(const QString &status) const;
    };

    QNetworkRequest request(const QUrl &url, double timeout) const;
    // An answer came, whatever its HTTP status.
    static bool isAnswered(const QNetworkReply &reply);
    void finishCheck(QNetworkReply *reply, const BoundedBody &body);
    // How the check ended, on the status line while the line is the check's.
    void showCheckStatus(const QString &status);
    void finishDownload(QNetworkReply *reply, QTemporaryFile *file, const UpdateEntry &entry,
                        const QString &refusal);
    void endInstall(const QString &status);

    // On the worker: move and check the download, then install it.
    static void storeAndCheck(const InstallJob &job);
    static void runADBInstall(const QString &path, const QString &version, const InstallJob &job);
    static std::optional<QString> adbPath(const QStringList &candidates);

    // Writes a published field and tells its observers; false when it held the value already.
    template <typename T>
    bool publish(T &field, const T &value, void (UpdateCenter::*changed)())
    {
        if (field == value)
            return false;
        field = value;
        Q_EMIT(this->*changed)();
        return true;
    }
    void setManifest(const std::optional<UpdateManifest> &manifest);
    void setChecking(bool checking) { publish(checking_, checking, &UpdateCenter::checkingChanged); }
    void setInstalling(bool installing) { publish(installing_, installing, &UpdateCenter::installingChanged); }
    void setLastChecked(const QDateTime &time)
    {
        publish(lastChecked_, std::optional<QDateTime>(time), &UpdateCenter::lastCheckedChanged);
    }
    void setStatusLine(const QString &status) { publish(statusLine_, status, &UpdateCenter::statusLineChanged); }

    Environment env_;
    QNetworkAccessManager *network_;
    // Read on the worker: false once the center is going.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    const std::shared_ptr<ProcessCancellation> processes_ = std::make_shared<ProcessCancellation>();

    // Ends the check under way when it runs too long.
    TimerHandle checkDeadline_;
    // The check under way says on the status line how it ended; not once an install took the
    // line, which then shows the install's progress and outcome to its end.
    bool checkOwnsStatusLine_ = false;

    std::optional<UpdateManifest> manifest_;
    bool checking_ = false;
    bool installing_ = false;
    std::optional<QDateTime> lastChecked_;
    QString statusLine_;
};
