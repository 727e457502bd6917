#pragma once

// The layer's event loop: the engine's socket, the network socket and the
// service's standard input under one epoll, datagrams moved in batches
// (recvmmsg/sendmmsg) through buffers made once. Nothing wakes it while no
// packet and no line arrives.

#include "awg/awg_codec.h"
#include "awg/layer_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>
#include <vector>

struct RelayCounters {
    uint64_t in = 0; // datagrams from the network passed to the engine
    uint64_t out = 0; // datagrams sent to the network, junk and signature packets included
    uint64_t dropped = 0; // datagrams from the network dropped
    uint64_t oversized = 0; // datagrams of either side too large for a slot (the network's also in dropped)
    std::array<uint64_t, awgDropCount> reasons {};
};

class Relay {
public:
    // Takes no ownership of the descriptors. `input` is the service's end of
    // standard input; `pending` holds what was read from it past the settings.
    Relay(const LayerSettings &settings, AwgCodec &codec, int engineSocket, int networkSocket, int input,
        std::string pending);

    // Runs until standard input ends (0) or the loop fails (1).
    int run();
    const RelayCounters &counters() const { return counters_; }

    // The largest WireGuard message the layer takes from either side: a
    // transport message around a full tunnel packet. The engine's packets are
    // at most the tunnel's MTU; the far side's MTU is not known here, so room
    // stays for one of at least 1500, the common one.
    static size_t messageRoom(uint32_t mtu);

private:
    static constexpr size_t batch = 64;

    struct Queue {
        std::vector<mmsghdr> headers;
        std::vector<iovec> vectors;
        std::vector<SocketAddress> addresses;
        size_t count = 0;
        void reserve(size_t size);
        void add(std::span<const uint8_t> bytes, const SocketAddress &to);
    };

    // One socket's receive headers over the shared slots, made once: after a
    // call only the address lengths of the entries it filled need resetting.
    struct Receive {
        std::vector<mmsghdr> headers;
        std::vector<iovec> vectors;
        std::vector<SocketAddress> from;
        void prepare(uint8_t *slots, size_t stride, size_t offset);
        int next(int socket);
        int filled = 0;
    };

    void fromEngine();
    void fromNetwork();
    bool fromInput();
    void flush(int socket, Queue &queue, bool network);
    bool answerLines();
    void drop(AwgDrop reason);

    const LayerSettings &settings_;
    AwgCodec &codec_;
    int engineSocket_;
    int networkSocket_;
    int input_;
    std::string line_;
    bool server_;

    // Each slot: the largest padding, then the message room. Made without
    // filling it: pages a datagram never reaches stay unmapped.
    size_t room_;
    size_t stride_;
    std::unique_ptr<uint8_t[]> slots_;
    Receive fromEngine_; // messages land after the room for the largest padding
    Receive fromNetwork_;
    Queue toNetwork_;
    Queue toEngine_;
    std::vector<uint8_t> preambleScratch_;
    std::vector<std::span<const uint8_t>> preamble_;
    std::optional<SocketAddress> engineAddress_; // client: the engine's port, learned from its packets
    std::optional<SocketAddress> clientAddress_; // server: the client of the last valid packet
    RelayCounters counters_;
};
