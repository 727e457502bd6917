#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

// One client of the service's socket, on its own descriptor: cuts what it
// sends into lines and sends back what it is given. Qt's local sockets can
// neither answer a client that has shut its writing side nor stop reading
// while replies pile up, so the link reads and writes the descriptor itself.
//
// Bounds: while more than `unsentBytes` of replies wait for the client to
// read them, no more of its lines are taken (its requests wait in the
// kernel); a client that stays over the bound for `overBoundGrace` is closed.
// Likewise no more lines are taken while `inFlight` of its requests are being
// answered.
class ClientLink : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxLineLength = 0;
        qint64 unsentBytes = 0;
        std::chrono::milliseconds overBoundGrace { 0 };
        int inFlight = 64;
    };

    // Takes the descriptor (non-blocking); reading starts from the event loop.
    ClientLink(int fd, uid_t uid, Limits limits);
    ~ClientLink() override;

    uid_t uid() const { return owner; }
    bool isOpen() const { return open; }
    qint64 unsent() const { return output.size() - written; }
    // Nothing asked and nothing left to send: a link that may be closed to make room.
    bool idle() const { return pending == 0 && unsent() == 0; }
    std::chrono::steady_clock::time_point lastHeard() const { return heard; }

    // Queues bytes for the client; nothing once the link is closed.
    void send(const QByteArray &bytes);
    // Brackets a request being answered: a client that shut its writing side
    // is closed once every request it sent is answered and sent.
    void begin() { ++pending; }
    void end();
    // Ends the connection; `closed` follows. The owner deletes the link later.
    void close();

signals:
    // One line without its "\n"; an empty one stands for a line over the
    // length limit (its rest is skipped).
    void lineReceived(const QByteArray &line);
    void overBound(qint64 unsentBytes); // just before closing a client that does not read
    void closed();

private:
    void readAvailable();
    void takeLines();
    void flush();
    void closeIfDone();

    const int fd;
    const uid_t owner;
    bool open = true;
    const Limits limits;
    QByteArray input;
    QByteArray output;
    qsizetype written = 0; // bytes of output already sent
    bool discarding = false; // skipping the rest of an oversized line
    bool readClosed = false; // the client shut its writing side
    bool paused = false; // over the bound: not taking lines
    bool full = false; // inFlight requests under way: not taking lines
    int pending = 0;
    std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now(); // bytes last came
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    QTimer overBoundTimer;
};
