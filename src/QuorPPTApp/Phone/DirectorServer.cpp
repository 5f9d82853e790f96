#include "DirectorServer.h"

#include "Http/RawTcpConnection.h"
#include "TextRules.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unistd.h>

// The page is compiled into this library; a static library's resources register only when
// asked, so the loader asks before it reads.
static void registerDirectorResources()
{
    Q_INIT_RESOURCE(director);
}

namespace {

const QString pageMissing = QStringLiteral("手机导播页面加载失败，请重新安装 App。");
const QString noLanAddress = QStringLiteral("请先让电脑连接 Wi-Fi、热点或局域网。");
const QString startFailed = QStringLiteral("手机导播台启动失败，请检查电脑网络后重试。");
const QString sessionExpired = QStringLiteral("本场导播会话已到期。");

QByteArray loadPage(const QString &path)
{
    static std::once_flag registered;
    std::call_once(registered, registerDirectorResources);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A private address as the phone can reach it: 10/8, 172.16/12 or 192.168/16.
bool isPrivateAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("10.")) || address.startsWith(QLatin1String("192.168.")))
        return true;
    if (!address.startsWith(QLatin1String("172.")))
        return false;
    const auto second = TextRules::decimalInteger(address.section(u'.', 1, 1));
    return second && *second >= 16 && *second <= 31;
}

// Built-in Ethernet and Wi-Fi, or a bridge such as the one a hotspot makes.
bool isConsoleInterfaceName(const QString &name)
{
    return name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("bridge"))
           || NetworkInterfaces::isLanInterfaceName(name);
}

} // namespace

QString DirectorServer::freshUuidDigits()
{
    // A random (version 4) UUID from the system's secure source, as 32 lowercase digits.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::Id128);
}

std::shared_ptr<DirectorServer> DirectorServer::create(Scheduler &mainThread, DirectorServerEnvironment environment)
{
    return std::shared_ptr<DirectorServer>(new DirectorServer(mainThread, std::move(environment)));
}

DirectorServer::DirectorServer(Scheduler &mainThread, DirectorServerEnvironment environment)
    : main_(mainThread), environment_(std::move(environment)), html_(loadPage(environment_.pagePath)),
      context_(std::make_unique<QObject>())
{
}

DirectorServer::~DirectorServer()
{
    // The listener and the connections go with their parent; their handlers hold us weakly.
    connections_.clear();
    draining_.clear();
}

void DirectorServer::start()
{
    if (html_.isEmpty()) {
        if (onLink)
            onLink(std::nullopt, pageMissing);
        return;
    }
    const std::optional<QString> address = environment_.lanAddress ? environment_.lanAddress() : lanAddress();
    if (!address) {
        stop(noLanAddress);
        return;
    }
    if (listener_) {
        if (boundAddress_ == address)
            return;
        stop();
    }

    auto *listener = new DescriptorTcpServer(context_.get());
    if (!listener->listen(environment_.listenAddress, 0)) {
        delete listener;
        stop(startFailed);
        return;
    }
    token_ = freshUuidDigits();
    listener_ = listener;
    boundAddress_ = address;
    const std::weak_ptr<DirectorServer> weak = weak_from_this();
    listener->onDescriptor = [weak, listener](int descriptor) {
        if (auto server = weak.lock())
            server->accept(listener, descriptor);
        else
            ::close(descriptor);
    };
    listener->acceptInTurns();
    if (environment_.acceptOnceBytesCame)
        listener->acceptOnceBytesCame(static_cast<int>(std::ceil(headTimeout)));
    QObject::connect(listener, &QTcpServer::acceptError, listener, [weak, listener] {
        if (auto server = weak.lock())
            server->listenerFailed(listener);
    });
    // Listening on a port the system chose: ready at once.
    listenerReady();
}

void DirectorServer::listenerReady()
{
    const quint16 port = listener_->serverPort();
    if (port == 0)
        return;
    host_ = *boundAddress_ + u':' + QString::number(port);
    // Armed before the link goes out, so that a stop from the link's receiver cancels it.
    expires_ = main_.postAfter(sessionDuration, [weak = weak_from_this()] {
        if (auto server = weak.lock())
            server->stop(sessionExpired);
    });
    if (onLink)
        onLink(QUrl(QStringLiteral("http://") + host_ + QStringLiteral("/#") + token_), std::nullopt);
}

void DirectorServer::listenerFailed(DescriptorTcpServer *listener)
{
    // A listener that stops accepting has failed for good.
    if (listener == listener_)
        stop(startFailed);
}

void DirectorServer::stop(const std::optional<QString> &message)
{
    expires_.cancel();
    if (listener_) {
        // Not deleted at once: the stop may come from inside the listener's own signal.
        listener_->onDescriptor = {};
        listener_->close();
        listener_->deleteLater();
        listener_ = nullptr;
    }
    for (auto *held : {&connections_, &draining_}) {
        for (const auto &[id, connection] : std::exchange(*held, {})) {
            connection.socket->close();
            connection.socket->deleteLater();
        }
    }
    latest.reset();
    token_.clear();
    host_.clear();
    boundAddress_.reset();
    if (onLink)
        onLink(std::nullopt, message);
}

std::optional<QString> DirectorServer::lanAddress()
{
    return lanAddress(NetworkInterfaces::list());
}

std::optional<QString> DirectorServer::lanAddress(const QList<InterfaceAddress> &interfaces)
{
    QList<InterfaceAddress> kept;
    for (const InterfaceAddress &entry : interfaces) {
        if (entry.isIPv4 && entry.isUp && !entry.isLoopback && isConsoleInterfaceName(entry.name)
            && isPrivateAddress(entry.address))
            kept.append(entry);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const InterfaceAddress &a, const InterfaceAddress &b) { return a.name < b.name; });
    if (kept.isEmpty())
        return std::nullopt;
    return kept.constFirst().address;
}
