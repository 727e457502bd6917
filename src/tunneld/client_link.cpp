#include "tunneld/client_link.h"

#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

ClientLink::ClientLink(int descriptor, uid_t uid, Limits linkLimits)
    : fd(descriptor)
    , owner(uid)
    , limits(linkLimits)
{
    reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    writer->setEnabled(false);
    connect(reader.get(), &QSocketNotifier::activated, this, &ClientLink::readAvailable);
    connect(writer.get(), &QSocketNotifier::activated, this, &ClientLink::flush);
    overBoundTimer.setSingleShot(true);
    overBoundTimer.setInterval(limits.overBoundGrace);
    connect(&overBoundTimer, &QTimer::timeout, this, [this] {
        emit overBound(unsent());
        close();
    });
}

ClientLink::~ClientLink()
{
    reader.reset();
    writer.reset();
    ::close(fd);
}

void ClientLink::close()
{
    if (!open) return;
    open = false;
    // The client sees the end at once; the descriptor itself goes with the
    // link, as this may run inside one of its notifiers.
    reader->setEnabled(false);
    writer->setEnabled(false);
    overBoundTimer.stop();
    ::shutdown(fd, SHUT_RDWR);
    emit closed();
}

void ClientLink::send(const QByteArray &bytes)
{
    if (!open) return;
    output += bytes;
    if (!writer->isEnabled()) flush();
}

void ClientLink::end()
{
    --pending;
    if (full && pending < limits.inFlight && open) {
        full = false;
        reader->setEnabled(!readClosed && !paused);
        takeLines();
        if (!open) return;
    }
    closeIfDone();
}

void ClientLink::flush()
{
    while (unsent() > 0) {
        const ssize_t sent
            = ::send(fd, output.constData() + written, size_t(unsent()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            close(); // the client is gone
            return;
        }
        written += sent;
    }
    if (unsent() == 0) {
        output.clear();
        written = 0;
    } else if (written > output.size() / 2) {
        output.remove(0, written);
        written = 0;
    }
    writer->setEnabled(unsent() > 0);
    if (paused && unsent() <= limits.unsentBytes) {
        paused = false;
        overBoundTimer.stop();
        reader->setEnabled(!readClosed && !full);
        takeLines();
        if (!open) return;
    }
    closeIfDone();
}

void ClientLink::closeIfDone()
{
    // A client that shut its writing side is answered first, then closed.
    if (open && readClosed && pending == 0 && unsent() == 0 && !paused && !full && !input.contains('\n'))
        close();
}

void ClientLink::readAvailable()
{
    char chunk[64 * 1024];
    for (int round = 0; round < 16 && !readClosed; ++round) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            heard = std::chrono::steady_clock::now();
            input.append(chunk, got);
            if (got < qsizetype(sizeof chunk)) break;
            continue;
        }
        if (got == 0) {
            readClosed = true;
            reader->setEnabled(false);
            // A last request without its line feed is still a request.
            if (!input.isEmpty() && !input.endsWith('\n')) input += '\n';
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        close();
        return;
    }
    takeLines();
    closeIfDone();
}

void ClientLink::takeLines()
{
    // A receiver may close the link, or delete it later, in its handler.
    const QPointer<ClientLink> self(this);
    while (self && open) {
        // Replies the client does not read are not made.
        if (unsent() > limits.unsentBytes) {
            if (!paused) {
                paused = true;
                reader->setEnabled(false);
                overBoundTimer.start();
            }
            return;
        }
        // Nor taken while enough of its requests are under way.
        if (pending >= limits.inFlight) {
            full = true;
            reader->setEnabled(false);
            return;
        }
        const qsizetype newline = input.indexOf('\n');
        if (newline < 0) {
            if (input.size() > limits.maxLineLength) {
                input.clear();
                if (!discarding) emit lineReceived({});
                discarding = true;
            }
            return;
        }
        const QByteArray line = input.left(newline);
        input.remove(0, newline + 1);
        if (discarding) {
            discarding = false;
            continue;
        }
        if (line.size() > limits.maxLineLength)
            emit lineReceived({});
        else if (!line.trimmed().isEmpty())
            emit lineReceived(line);
    }
}
