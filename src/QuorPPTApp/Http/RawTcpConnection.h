#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <functional>
#include <memory>

// Hands every accepted descriptor over as it is: a peer that half-closes after its request
// must still get an answer, which QTcpSocket cannot send. Without a handler a descriptor is
// closed at once.
class DescriptorTcpServer final : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

    std::function<void(int descriptor)> onDescriptor;

    // Once listening: accepts at most `acceptsPerWakeUp` connections per turn of the event
    // loop. Qt's own accept loop runs for as long as connections keep coming, so clients
    // that reconnect at once could keep the thread in it, with nothing else on it running.
    void acceptInTurns();
    static constexpr int acceptsPerWakeUp = 16;
    // Where the system can, leaves each connection with it until its first bytes came (or
    // `seconds` passed): a socket held open and silent then never takes a place in the
    // server, and a request is there when its connection is. False where it cannot.
    bool acceptOnceBytesCame(int seconds);
    // Ends that notifier before the socket, so it never watches a closed descriptor or one
    // the number has been given to since.
    void close();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptSome();

    std::unique_ptr<QSocketNotifier> acceptNotifier_;
};

// One accepted connection of a one-request server, driven by hand with recv and send on its
// descriptor from the thread that made it. It reads until its owner answers, sends the
// answer, shuts its sending side and then reads away whatever the peer still sends until the
// peer closes, so that unread bytes never turn the close into a reset that cuts the answer
// short. The owner bounds every phase with its own deadline and calls close() at it.
class RawTcpConnection final : public QObject
{
public:
    // Takes the descriptor over; reads it in pieces of at most `pieceBytes`.
    RawTcpConnection(int descriptor, qsizetype pieceBytes, QObject *parent = nullptr);
    ~RawTcpConnection() override;
    RawTcpConnection(const RawTcpConnection &) = delete;
    RawTcpConnection &operator=(const RawTcpConnection &) = delete;

    // While reading: every piece received, then once an empty piece with `peerFinished` when
    // the peer has shut its sending side (reading then stops).
    std::function<void(const QByteArray &piece, bool peerFinished)> onReceived;
    // The whole answer went out and our side is shut; the peer's rest is being read away.
    std::function<void()> onSent;
    // The connection closed by itself: a receive or a send failed, or the peer ended after
    // the answer. Not called for close().
    std::function<void()> onClosed;

    // Reads what has arrived; the read notifier calls it too. Called at once after the
    // callbacks are set, a request that came with the connection is not left for a wake-up.
    void readAvailable();
    void stopReading();
    // Sends every byte (waiting for room when the peer reads slowly), then ends as above.
    void sendAndClose(QByteArray bytes);
    // Closes the descriptor at once, whatever the phase.
    void close();
    bool isOpen() const { return phase_ != Phase::closed; }

private:
    enum class Phase { reading, waiting, writing, draining, closed };

    void writePending();
    void drain();
    void closeByItself();

    int descriptor_;
    const qsizetype pieceBytes_;
    // Each notifier that starts or stops wakes the event loop: the read notifier stays on
    // from the request to the peer's end, and the write notifier exists only for a peer
    // that reads too slowly to take an answer at once.
    QSocketNotifier readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    Phase phase_ = Phase::reading;
    QByteArray pending_;
    qsizetype sent_ = 0;
};
