/*
 * Downloads the glasses package the manifest names, checks it and installs it with adb. On the
 * main thread installGlasses() streams the reply into a temporary file and finishDownload() hands
 * that file to the worker in an InstallJob. There storeAndCheck() moves it to its final name and
 * verifies it, and runADBInstall() blocks until adb ends. Results return to the main thread
 * through InstallJob::deliver(). installing_ stays set from start to outcome and keeps a second
 * install out; the worker reads only the job's copies and the shared alive flag, never the
 * center's fields.
 */
#include "UpdateCenter.h"

#include "Settings.h"
#include "TextRules.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

const QString downloadFailedText = QStringLiteral("APK 下载失败");
const QString mismatchText = QStringLiteral("下载的 APK 与版本信息不符，没有安装");
const QString unstorableText = QStringLiteral("APK 存不下来");
// adb says little; more than this is not adb talking.
constexpr qint64 adbOutputCap = 1 << 20;

// Where the checked package waits for adb. The version comes from the manifest: it names a
// file in the temporary folder and nothing else, so only plain file-name characters stay.
QString packageFileName(const QString &version)
{
    // A manifest version of "4.2/../x" becomes "4.2_.._x": with the separators gone, the dots
    // cannot lead out of the folder.
    QString safe = version;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           u == u'.' || u == u'-' || u == u'_';
        if (!plain)
            c = u'_';
    }
    return QStringLiteral("QuorPPT-Glasses-") + safe + QStringLiteral(".apk");
}

// The server answered with the file: an error page is no package, whatever its body.
bool isSuccessStatus(const QNetworkReply &reply)
{
    // A reply without an HTTP status gives 0 here and so is no success.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

// adb says "Success" on a line of its own and exits 0; a failure may say "unsuccessful", and
// an older adb exits 0 after one.
bool isInstalled(const ProcessResult &result, const QString &output)
{
    if (!result.succeeded())
        return false;
    const QStringList lines = output.split(u'\n');
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString &line) { return TextRules::trimmed(line) == QLatin1String("Success"); });
}

bool isDownloadLink(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Replaces whatever has the name; a symbolic link there is replaced, never followed.
bool moveReplacing(const QString &from, const QString &to)
{
    std::error_code error;
    // The error_code overload reports failure instead of throwing on the worker. Source and target
    // both lie in the temporary folder, so a plain rename is enough.
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    return !error;
}

// An entry without a digest never matches, so it is never installed. The size is optional and
// compared first, which spares hashing a file of the wrong length. Failing to open or read the
// file counts as a mismatch.
bool matchesEntry(const QString &path, const UpdateEntry &entry)
{
    if (!entry.sha256)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (entry.size && file.size() != *entry.size)
        return false;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&file))
        return false;
    return QString::fromLatin1(digest.result().toHex()).compare(*entry.sha256, Qt::CaseInsensitive) == 0;
}

// Counts whole characters, not UTF-16 units, so the cut never splits one. The list holds one more
// boundary than there are characters: for 200 characters and a count of 120 it has 201 entries,
// and the text is taken from boundaries[80] on.
QString lastCharacters(const QString &text, qsizetype count)
{
    const std::vector<qsizetype> boundaries = TextRules::characterBoundaries(text);
    const qsizetype characters = static_cast<qsizetype>(boundaries.size()) - 1;
    if (characters <= count)
        return text;
    return text.mid(boundaries[static_cast<size_t>(characters - count)]);
}

} // namespace

void UpdateCenter::installGlasses()
{
    if (!manifest_ || !manifest_->glasses || installing_)
        return;
    // Taken now: a check that ends during the install does not change it, nor its status.
    const UpdateEntry entry = *manifest_->glasses;
    // A check still under way now ends without writing over the install's progress.
    checkOwnsStatusLine_ = false;
    setInstalling(true);
    setStatusLine(QStringLiteral("正在下载眼镜 APK…"));
    const QUrl url(entry.url, QUrl::StrictMode);
    if (!isDownloadLink(url)) {
        endInstall(QStringLiteral("APK 下载地址无效"));
        return;
    }
    // Private to this user and removed with the reply unless it is handed on.
    auto file = std::make_unique<QTemporaryFile>(
        QDir(env_.temporaryFolder).filePath(QStringLiteral("QuorPPT-Glasses-XXXXXX.download")));
    if (!file->open()) {
        endInstall(unstorableText);
        return;
    }
    QNetworkReply *reply = network_->get(request(url, env_.downloadTimeout));
    // The reply becomes the file's owner, so deleting the reply also deletes the file from disk
    // while auto-remove is on. Until this point the unique_ptr covers the early return.
    QTemporaryFile *download = file.release();
    download->setParent(reply);
    // Why the download was cut short; empty while it runs.
    auto refusal = std::make_shared<QString>();
    // Runs for each batch of bytes and once more at the end. pos() is what has been written so
    // far: with a manifest size of 1000, 900 bytes on disk and a chunk of 200, 1100 exceeds 1000
    // and the download is refused; reaching exactly 1000 passes.
    const auto store = [reply, download, entry, refusal] {
        const QByteArray chunk = reply->readAll();
        if (!refusal->isEmpty() || chunk.isEmpty())
            return;
        if (!isSuccessStatus(*reply))
            *refusal = downloadFailedText;
        // Longer than the manifest says: it can never match, so stop filling the disk.
        else if (entry.size && download->pos() + chunk.size() > *entry.size)
            *refusal = mismatchText;
        else if (download->write(chunk) != chunk.size())
            *refusal = unstorableText;
        // The reason must be set before this: abort() emits finished, and the handler below reads
        // it to report the real cause rather than a cancelled request.
        if (!refusal->isEmpty())
            reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, this, store);
    connect(reply, &QNetworkReply::finished, this, [this, reply, download, entry, refusal, store] {
        reply->deleteLater();
        // Takes bytes that no readyRead announced. After a refusal or a broken connection there is
        // nothing worth storing.
        if (refusal->isEmpty() && isAnswered(*reply))
            store();
        finishDownload(reply, download, entry, *refusal);
    });
}

void UpdateCenter::finishDownload(QNetworkReply *reply, QTemporaryFile *file, const UpdateEntry &entry,
                                  const QString &refusal)
{
    // Comes first because a refused download was aborted, and the reply's own error would only
    // show the cancel.
    if (!refusal.isEmpty()) {
        endInstall(refusal);
        return;
    }
    // The status is tested again here because an error page with an empty body never gets past the
    // chunk test in the download handler.
    if (!isAnswered(*reply) || !isSuccessStatus(*reply)) {
        endInstall(downloadFailedText);
        return;
    }
    // Writes are buffered, so a full disk may show only now.
    if (!file->flush()) {
        endInstall(unstorableText);
        return;
    }
    file->close();
    // From here the worker owns the file; with auto-remove left on, deleting the reply would take
    // it away before or during the check.
    file->setAutoRemove(false);
    InstallJob job{entry, file->fileName(), env_.temporaryFolder, env_.adbCandidates, env_.adbTimeout,
                   processes_, &env_.main, QPointer<UpdateCenter>(this), alive_};
    env_.worker.post([job] { storeAndCheck(job); });
}

// Runs on the worker. Each early exit removes the file under the name it has at that point: the
// download's until the move, the destination's after it.
void UpdateCenter::storeAndCheck(const InstallJob &job)
{
    if (!*job.alive) {
        QFile::remove(job.downloadedPath);
        return;
    }
    const QString destination = QDir(job.temporaryFolder).filePath(packageFileName(job.entry.version));
    QFile::remove(destination);
    if (!moveReplacing(job.downloadedPath, destination)) {
        QFile::remove(job.downloadedPath);
        job.fail(unstorableText);
        return;
    }
    // Nothing reaches adb unless it is exactly what the manifest names.
    if (!matchesEntry(destination, job.entry)) {
        QFile::remove(destination);
        job.fail(mismatchText);
        return;
    }
    job.deliver([](UpdateCenter &center) { center.setStatusLine(QStringLiteral("正在用 ADB 安装到眼镜…")); });
    runADBInstall(destination, job.entry.version, job);
}

std::optional<QString> UpdateCenter::adbPath(const QStringList &candidates)
{
    return ProgramPaths::firstExecutable(candidates);
}

// Runs on the worker and holds it until adb ends or its timeout passes. Apart from a stopped
// center or a cancelled run, each way out delivers an outcome that clears installing_; otherwise
// no further install could start.
void UpdateCenter::runADBInstall(const QString &path, const QString &version, const InstallJob &job)
{
    const std::optional<QString> adb = adbPath(job.adbCandidates);
    if (!adb) {
        job.fail(QStringLiteral("没找到 adb：先装 Android platform-tools，或直接下载 APK 扫码安装"));
        return;
    }
    if (!*job.alive)
        return;
    ProcessOptions options;
    options.timeout = job.adbTimeout;
    options.outputCap = adbOutputCap;
    // Only standardOutput is read below, so what adb writes to its error channel has to be merged
    // into it.
    options.mergeChannels = true;
    // The object stop() cancels, which is how a quitting application ends a long install.
    options.cancellation = job.processes;
    // With -r adb replaces a package already on the glasses and keeps its data.
    const ProcessResult result = ProcessRunner::run(*adb, {QStringLiteral("install"), QStringLiteral("-r"), path}, options);
    // The cancel comes from stop(), so the center is going and no outcome is reported.
    if (result.cancelled)
        return;
    QString output = result.startError;
    if (result.started) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        output = decoder(result.standardOutput);
        // Output that is not valid UTF-8 is dropped whole; with no "Success" line left, the
        // install counts as failed even if adb exited with 0.
        if (decoder.hasError())
            output.clear();
    }
    const bool succeeded = isInstalled(result, output);
    job.deliver([succeeded, output, version](UpdateCenter &center) {
        center.setInstalling(false);
        if (succeeded) {
            // Stored before the signal, since its observers read the installed version and the
            // update flag again and would otherwise still see the old version.
            center.env_.settings.setValue(installedVersionKey, version);
            Q_EMIT center.updatesChanged();
            center.setStatusLine(QStringLiteral("眼镜已更新到 v") + version);
        } else {
            // The end of the output is kept, to hold the status line to 120 characters of it.
            center.setStatusLine(QStringLiteral("ADB 安装没成功：") + lastCharacters(TextRules::trimmed(output), 120));
        }
    });
}

// The common end for failures on either thread; the worker gets here through InstallJob::fail().
void UpdateCenter::endInstall(const QString &status)
{
    setInstalling(false);
    setStatusLine(status);
}

void UpdateCenter::InstallJob::deliver(std::function<void(UpdateCenter &)> work) const
{
    // The center is tested inside the posted task, on the thread it lives on, so it cannot vanish
    // between the test and the work. The task copies the pointer instead of referring to the job,
    // which may be gone by then.
    main->post([center = center, work = std::move(work)] {
        if (center)
            work(*center);
    });
}

void UpdateCenter::InstallJob::fail(const QString &status) const
{
    deliver([status](UpdateCenter &center) { center.endInstall(status); });
}
