#include "awg/relay.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Datagrams read per readiness before the other sockets get their turn.
constexpr int roundsPerWake = 4;

} // namespace

size_t Relay::messageRoom(uint32_t mtu)
{
    return std::max<size_t>(mtu, 1500) + wire::transportMinimum;
}

void Relay::Queue::reserve(size_t size)
{
    headers.resize(size);
    vectors.resize(size);
    addresses.resize(size);
}

void Relay::Queue::add(std::span<const uint8_t> bytes, const SocketAddress &to)
{
    addresses[count] = to;
    vectors[count] = { const_cast<uint8_t *>(bytes.data()), bytes.size() };
    auto &header = headers[count].msg_hdr;
    header = {};
    header.msg_name = &addresses[count].storage;
    header.msg_namelen = to.length;
    header.msg_iov = &vectors[count];
    header.msg_iovlen = 1;
    ++count;
}

Relay::Relay(const LayerSettings &settings, AwgCodec &codec, int engineSocket, int networkSocket, int input,
    std::string pending)
    : settings_(settings)
    , codec_(codec)
    , engineSocket_(engineSocket)
    , networkSocket_(networkSocket)
    , input_(input)
    , line_(std::move(pending))
    , server_(settings.role == LayerSettings::Role::server)
    , room_(messageRoom(settings.mtu))
    , stride_(codec.headroom() + room_)
{
    slots_ = std::make_unique_for_overwrite<uint8_t[]>(stride_ * batch);
    fromEngine_.prepare(slots_.get(), stride_, codec.headroom());
    fromNetwork_.prepare(slots_.get(), stride_, 0);
    // One initiation's preamble fits beside a full batch; a second one in the
    // same batch sends what is queued first.
    toNetwork_.reserve(batch + codec.preambleCount());
    toEngine_.reserve(batch);
    preambleScratch_.resize(codec.preambleBytes());
    preamble_.resize(codec.preambleCount());
}

void Relay::drop(AwgDrop reason)
{
    ++counters_.dropped;
    ++counters_.reasons[size_t(reason)];
}

void Relay::Receive::prepare(uint8_t *slots, size_t stride, size_t offset)
{
    headers.resize(batch);
    vectors.resize(batch);
    from.resize(batch);
    for (size_t k = 0; k < batch; ++k) {
        vectors[k] = { slots + k * stride + offset, stride - offset };
        auto &header = headers[k].msg_hdr;
        header = {};
        header.msg_name = &from[k].storage;
        header.msg_namelen = sizeof from[k].storage;
        header.msg_iov = &vectors[k];
        header.msg_iovlen = 1;
    }
}

int Relay::Receive::next(int socket)
{
    for (int k = 0; k < filled; ++k)
        headers[size_t(k)].msg_hdr.msg_namelen = sizeof from[size_t(k)].storage;
    const int received = recvmmsg(socket, headers.data(), batch, MSG_DONTWAIT, nullptr);
    filled = std::max(received, 0);
    return received;
}

void Relay::flush(int socket, Queue &queue, bool network)
{
    size_t sent = 0;
    while (sent < queue.count) {
        const int done
            = sendmmsg(socket, queue.headers.data() + sent, unsigned(queue.count - sent), MSG_DONTWAIT);
        if (done > 0) {
            sent += size_t(done);
            if (network) counters_.out += uint64_t(done);
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else {
            // A full buffer or an unreachable destination costs this datagram only;
            // WireGuard recovers lost ones itself.
            ++sent;
        }
    }
    queue.count = 0;
}

void Relay::fromEngine()
{
    for (int round = 0; round < roundsPerWake; ++round) {
        const int received = fromEngine_.next(engineSocket_);
        if (received <= 0) return;
        bool preambleQueued = false;
        for (int k = 0; k < received; ++k) {
            const auto &header = fromEngine_.headers[size_t(k)];
            // Larger than the tunnel's MTU allows: never passed on cut short.
            if (header.msg_hdr.msg_flags & MSG_TRUNC) {
                ++counters_.oversized;
                continue;
            }
            SocketAddress source = fromEngine_.from[size_t(k)];
            source.length = header.msg_hdr.msg_namelen;
            if (server_ ? !(source == settings_.engine) : !source.loopback()) continue;
            const auto slot = std::span(slots_.get() + size_t(k) * stride_, stride_);
            const auto message = codec_.toNetwork(slot, codec_.headroom(), header.msg_len);
            if (!message) continue;
            if (!server_) engineAddress_ = source;
            const std::optional<SocketAddress> &to
                = server_ ? clientAddress_ : std::optional(settings_.network);
            if (!to) continue;
            if (message->type == wire::Type::initiation && !preamble_.empty()) {
                if (preambleQueued) flush(networkSocket_, toNetwork_, true);
                const size_t count
                    = codec_.preamble(preambleScratch_, preamble_, uint32_t(std::time(nullptr)));
                for (size_t p = 0; p < count; ++p)
                    toNetwork_.add(preamble_[p], *to);
                preambleQueued = true;
            }
            toNetwork_.add(message->bytes, *to);
        }
        flush(networkSocket_, toNetwork_, true);
        if (size_t(received) < batch) return;
    }
}

void Relay::fromNetwork()
{
    for (int round = 0; round < roundsPerWake; ++round) {
        const int received = fromNetwork_.next(networkSocket_);
        if (received <= 0) return;
        for (int k = 0; k < received; ++k) {
            const auto &header = fromNetwork_.headers[size_t(k)];
            SocketAddress source = fromNetwork_.from[size_t(k)];
            source.length = header.msg_hdr.msg_namelen;
            if (header.msg_hdr.msg_flags & MSG_TRUNC) {
                ++counters_.oversized;
                drop(AwgDrop::tooLarge);
                continue;
            }
            if (!server_ && !(source == settings_.network)) {
                drop(AwgDrop::stranger);
                continue;
            }
            const auto message
                = codec_.toEngine(std::span(slots_.get() + size_t(k) * stride_, header.msg_len));
            if (!message) {
                drop(message.error());
                continue;
            }
            if (server_) clientAddress_ = source;
            const std::optional<SocketAddress> &to
                = server_ ? std::optional(settings_.engine) : engineAddress_;
            if (!to) {
                drop(AwgDrop::noDestination);
                continue;
            }
            ++counters_.in;
            toEngine_.add(message->bytes, *to);
        }
        flush(engineSocket_, toEngine_, false);
        if (size_t(received) < batch) return;
    }
}

bool Relay::fromInput()
{
    char chunk[512];
    const ssize_t got = read(input_, chunk, sizeof chunk);
    if (got == 0) return false;
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    line_.append(chunk, size_t(got));
    return answerLines();
}

bool Relay::answerLines()
{
    size_t end;
    while ((end = line_.find('\n')) != std::string::npos) {
        std::string line = line_.substr(0, end);
        line_.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line == "stats") {
            const std::string answer = "stats in=" + std::to_string(counters_.in)
                + " out=" + std::to_string(counters_.out) + " dropped=" + std::to_string(counters_.dropped)
                + " oversized=" + std::to_string(counters_.oversized) + "\n";
            // The service reads its pipe; a service that stopped reading has gone.
            if (write(STDOUT_FILENO, answer.data(), answer.size()) < 0 && errno == EPIPE) return false;
        }
    }
    // A service that never ends a line must not grow this buffer.
    if (line_.size() > 4096) line_.clear();
    return true;
}

int Relay::run()
{
    const int poll = epoll_create1(EPOLL_CLOEXEC);
    if (poll < 0) return 1;
    const auto watch = [&](int fd) {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    if (!watch(engineSocket_) || !watch(networkSocket_) || !watch(input_)) {
        close(poll);
        return 1;
    }
    // Lines that came with the settings are answered first.
    if (!answerLines()) {
        close(poll);
        return 0;
    }
    epoll_event events[3];
    for (;;) {
        const int ready = epoll_wait(poll, events, 3, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            close(poll);
            return 1;
        }
        for (int k = 0; k < ready; ++k) {
            const int fd = events[k].data.fd;
            if (fd == engineSocket_)
                fromEngine();
            else if (fd == networkSocket_)
                fromNetwork();
            else if (!fromInput()) {
                close(poll);
                return 0;
            }
        }
    }
}
