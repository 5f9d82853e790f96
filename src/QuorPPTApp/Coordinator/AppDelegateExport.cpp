// What reaches outside the process: the rehearsal report written to the documents folder,
// and the Wi-Fi name and LAN address shown beside the phone console's link.
#include "AppDelegate.h"

#include "NetworkInterfaces.h"
#include "RehearsalAnalytics.h"
#include "WifiInfo.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

void AppDelegate::exportRehearsalReport()
{
    const QDateTime at = env_.wallClock();
    QString documents = env_.documentsFolder;
    if (documents.isEmpty())
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir(env_.homeFolder.isEmpty() ? QDir::homePath() : env_.homeFolder).filePath(QStringLiteral("Documents"));

    const QString folder = QDir(documents).filePath(QStringLiteral("奎若彩排复盘"));
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), error);
    if (error) {
        vm_->appendLog(QStringLiteral("导出彩排复盘报告失败：") + QString::fromLocal8Bit(error.message()));
        return;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("rehearsal-%1.md").arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss"))));

    rehearsal_->configure(rehearsedTitle(), currentState_.total, vm_->targetMinutes());
    const QByteArray report = rehearsal_->exportMarkdown(at).toUtf8();

    // Written whole or not at all: a temporary file replaced in one step.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size() || !file.commit()) {
        vm_->appendLog(QStringLiteral("导出彩排复盘报告失败：") + file.errorString());
        return;
    }
    vm_->appendLog(QStringLiteral("已导出彩排复盘报告：") + path);
    if (env_.openUrl)
        env_.openUrl(QUrl::fromLocalFile(path));
}

QString AppDelegate::currentWifiName(WifiInfo &wifi)
{
    return wifi.currentNetworkName();
}

QString AppDelegate::currentLANIP()
{
    return NetworkInterfaces::firstLanAddress(NetworkInterfaces::list());
}
