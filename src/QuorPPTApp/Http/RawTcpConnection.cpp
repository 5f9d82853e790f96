/*
 * Accepts sockets in small batches and drives each connection by nonblocking calls that resume
 * from a notifier whenever the system has no data or no room. The phase decides what a wake-up
 * does, and it only moves forward, from reading through an optional wait to writing, draining and
 * closed. Callbacks may move it too, so the code tests it again after calling one.
 */
#include "RawTcpConnection.h"

#include <QPointer>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads per wake-up while the peer's rest is read away: a peer that keeps sending cannot
// hold the thread.
constexpr int drainReadsPerWakeUp = 16;

} // namespace

void DescriptorTcpServer::incomingConnection(qintptr descriptor)
{
    if (onDescriptor)
        onDescriptor(static_cast<int>(descriptor));
    else
        ::close(static_cast<int>(descriptor));
}

void DescriptorTcpServer::acceptInTurns()
{
    if (!isListening() || acceptNotifier_)
        return;
    // Turns Qt's own notifier on the listening socket off; otherwise it would wake for the same
    // connections and run Qt's accept loop beside this one.
    pauseAccepting();
    acceptNotifier_ = std::make_unique<QSocketNotifier>(socketDescriptor(), QSocketNotifier::Read);
    connect(acceptNotifier_.get(), &QSocketNotifier::activated, this, [this] { acceptSome(); });
}

bool DescriptorTcpServer::acceptOnceBytesCame(int seconds)
{
#ifdef TCP_DEFER_ACCEPT
    return isListening()
           && ::setsockopt(static_cast<int>(socketDescriptor()), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) == 0;
#else
    Q_UNUSED(seconds);
    return false;
#endif
}

void DescriptorTcpServer::close()
{
    acceptNotifier_.reset();
    QTcpServer::close();
}

void DescriptorTcpServer::acceptSome()
{
    // What is left waits for the next turn: the notifier fires again while the queue holds any.
    const QPointer<DescriptorTcpServer> alive(this);
    for (int i = 0; i < acceptsPerWakeUp; ++i) {
        // Close-on-exec is set in the same call, so a process started from another thread in
        // between cannot inherit the descriptor.
        const int descriptor = ::accept4(static_cast<int>(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // As Qt's own loop does: a lasting failure (no descriptors left) stops accepting.
                acceptNotifier_->setEnabled(false);
                emit acceptError(QAbstractSocket::SocketResourceError);
            }
            return;
        }
        incomingConnection(descriptor);
        // The handler may have deleted or closed the server, and the deletion has to be tested
        // first because isListening() needs a live object.
        if (!alive || !isListening())
            return;
    }
}

// A piece size below 1 becomes 1: recv into an empty buffer returns 0, which readAvailable would
// take for the peer's end.
RawTcpConnection::RawTcpConnection(int descriptor, qsizetype pieceBytes, QObject *parent)
    : QObject(parent), descriptor_(descriptor), pieceBytes_(std::max<qsizetype>(1, pieceBytes)),
      readNotifier_(descriptor, QSocketNotifier::Read)
{
    ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
    connect(&readNotifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
}

RawTcpConnection::~RawTcpConnection()
{
    close();
}

void RawTcpConnection::stopReading()
{
    // The notifier stays on: the answer follows at once as a rule, and the draining after it
    // reads on. Should the peer send meanwhile, the notifier goes off when it says so.
    if (phase_ == Phase::reading)
        phase_ = Phase::waiting;
}

void RawTcpConnection::readAvailable()
{
    if (phase_ == Phase::draining) {
        drain();
        return;
    }
    // Unread bytes would make the notifier fire on every turn of the loop, so it goes off here
    // until writePending turns it on for draining.
    if (phase_ == Phase::waiting || phase_ == Phase::writing) {
        readNotifier_.setEnabled(false);
        return;
    }
    QByteArray piece(pieceBytes_, Qt::Uninitialized);
    while (phase_ == Phase::reading) {
        const ssize_t count = ::recv(descriptor_, piece.data(), static_cast<size_t>(piece.size()), 0);
        if (count > 0) {
            if (onReceived)
                onReceived(piece.left(count), false);
        } else if (count == 0) {
            stopReading();
            if (onReceived)
                onReceived({}, true);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            closeByItself();
        }
    }
}

void RawTcpConnection::sendAndClose(QByteArray bytes)
{
    if (phase_ == Phase::closed || phase_ == Phase::writing || phase_ == Phase::draining)
        return;
    pending_ = std::move(bytes);
    sent_ = 0;
    phase_ = Phase::writing;
    writePending();
}

void RawTcpConnection::writePending()
{
    if (phase_ != Phase::writing)
        return;
    // A send may take only part: if 6000 of 10000 bytes go out, the next one starts at offset 6000
    // with 4000 left. MSG_NOSIGNAL turns a vanished peer into an error return instead of a
    // SIGPIPE, which by default ends the process.
    while (sent_ < pending_.size()) {
        const ssize_t count = ::send(descriptor_, pending_.constData() + sent_,
                                     static_cast<size_t>(pending_.size() - sent_), MSG_NOSIGNAL);
        if (count > 0) {
            sent_ += count;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!writeNotifier_) {
                writeNotifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Write);
                connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { writePending(); });
            }
            writeNotifier_->setEnabled(true);
            return;
        } else {
            closeByItself();
            return;
        }
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    pending_.clear();
    ::shutdown(descriptor_, SHUT_WR);
    phase_ = Phase::draining;
    if (onSent)
        onSent();
    // onSent may have closed the connection, and then there is no descriptor left to watch or
    // drain.
    if (phase_ != Phase::draining)
        return;
    readNotifier_.setEnabled(true);
    drain();
}

void RawTcpConnection::drain()
{
    char buffer[4096];
    // At most 16 reads of 4096 bytes, 64 KiB, per wake-up; what remains makes the notifier fire
    // again.
    for (int reads = 0; reads < drainReadsPerWakeUp && phase_ == Phase::draining; ++reads) {
        const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The peer ended (or the connection broke): nothing is left to wait for.
        closeByItself();
    }
}

void RawTcpConnection::closeByItself()
{
    close();
    if (onClosed)
        onClosed();
}

void RawTcpConnection::close()
{
    // Makes a repeated close harmless, as when the destructor follows closeByItself: the system
    // may already have given the old number to another descriptor.
    if (phase_ == Phase::closed)
        return;
    phase_ = Phase::closed;
    readNotifier_.setEnabled(false);
    writeNotifier_.reset();
    ::close(descriptor_);
    descriptor_ = -1;
}
