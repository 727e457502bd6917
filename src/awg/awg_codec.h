#pragma once

// WireGuard's wire format to AmneziaWG's and back, over buffers the caller
// owns (docs/amneziawg.md states the rules). The codec rewrites message types,
// adds and strips paddings, recomputes the MACs it invalidates from public
// keys, and re-seals cookie replies; it never copies a payload.
//
// "Outbound" is engine -> network (WireGuard in, AmneziaWG out), "inbound" the
// reverse. The engine's own messages are addressed to the peer, so outbound
// mac1 uses the peer's key and inbound mac1 the engine's.

#include "awg/handshake_crypto.h"
#include "awg/random_source.h"
#include "awg/wire.h"
#include "formats/amnezia_params.h"

#include <array>
#include <expected>
#include <optional>
#include <span>

enum class AwgDrop : uint8_t {
    unknownType, // no message type where the parameters put one (junk, signature packets, noise)
    wrongSize, // a message type at a length that type never has
    badMac1, // a handshake message whose mac1 is not for its receiver
    unknownIndex, // a reply or transport message for a session the receiving side never began
    badCookie, // a cookie reply that does not open
    stranger, // from an address that is not the far side's
    noDestination, // nowhere to send it yet (no engine or client address known)
    tooLarge, // longer than any message the tunnel's MTU allows, with its padding
};
constexpr size_t awgDropCount = 8;

class AwgCodec {
public:
    struct Message {
        std::span<uint8_t> bytes;
        wire::Type type;
    };

    // `engineKey` and `peerKey` are the static public keys of the engine behind
    // the layer and of the far side.
    AwgCodec(const AmneziaParams &params, const ReceiverKeys &engine, const ReceiverKeys &peer,
        RandomSource &random);

    // Free bytes an outbound message needs before it in its buffer.
    size_t headroom() const { return headroom_; }

    // An engine message lying at buffer[offset, offset + length), offset >=
    // headroom(): rewritten in place, the padding written before it; the
    // result is the datagram to send.
    std::expected<Message, AwgDrop> toNetwork(std::span<uint8_t> buffer, size_t offset, size_t length);

    // A datagram from the network, rewritten in place; the result is the
    // WireGuard message inside it for the engine.
    std::expected<Message, AwgDrop> toEngine(std::span<uint8_t> datagram);

    // The signature packets (I1..I5) and junk packets that go out before each
    // handshake initiation, written into `scratch` (preambleBytes() long) and
    // listed in `packets` (preambleCount() long); returns how many.
    size_t preambleCount() const;
    size_t preambleBytes() const;
    size_t preamble(std::span<uint8_t> scratch, std::span<std::span<const uint8_t>> packets, uint32_t now);

private:
    struct Sent {
        bool used = false;
        uint32_t sender = 0;
        wire::Mac engineMac1 {}; // as the engine's side wrote or reads it
        wire::Mac networkMac1 {}; // as the network side reads or wrote it
    };
    static constexpr size_t ringSize = 64;
    using Ring = std::array<Sent, ringSize>;

    std::expected<Message, AwgDrop> inboundHandshake(std::span<uint8_t> datagram, wire::Type type);
    std::expected<Message, AwgDrop> inboundCookie(std::span<uint8_t> datagram);
    std::expected<Message, AwgDrop> inboundTransport(std::span<uint8_t> datagram);
    void remember(
        Ring &ring, size_t &next, uint32_t sender, const wire::Mac &engineMac1, const wire::Mac &networkMac1);
    static const Sent *find(const Ring &ring, uint32_t sender);
    bool engineIndex(uint32_t receiver);
    // Redoes mac1 and mac2 of a handshake message whose type changed.
    void reMac(uint8_t *message, wire::Type type, const wire::Key &mac1Key,
        const std::optional<wire::Mac> &cookie, bool mac2Valid);
    bool mac2Holds(const uint8_t *message, wire::Type type, const std::optional<wire::Mac> &cookie);

    AmneziaParams params_;
    ReceiverKeys engine_;
    ReceiverKeys peer_;
    RandomSource &random_;
    size_t headroom_ = 0;
    std::array<uint32_t, wire::typeCount> padding_ {};
    // Handshakes of the engine (their sender index is the engine's) and of the
    // peer, with both forms of their mac1, for the cookie replies that answer them.
    Ring engineSent_ {};
    Ring peerSent_ {};
    size_t engineNext_ = 0;
    size_t peerNext_ = 0;
    uint32_t lastTransportIndex_ = 0;
    bool lastTransportKnown_ = false;
    // The cookie the peer gave (for the engine's mac2) and the one the engine gave
    // (for the peer's mac2), taken out of the cookie replies that passed.
    std::optional<wire::Mac> peerCookie_;
    std::optional<wire::Mac> engineCookie_;
    uint32_t signatureCounter_ = 0;
};
