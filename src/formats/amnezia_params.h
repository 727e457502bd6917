#pragma once

// The AmneziaWG obfuscation parameters of a configuration's [Interface], read
// into values. Standard library only: the AmneziaWG layer (pelno-awg) links
// this without Qt, and the Qt readers hand it the key/value pairs they found.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AmneziaParams {
    // Which wire format the parameters ask for, as the protocol label names it.
    enum class Version { wireGuard, v1_0, v1_5, v2_0 };

    // A message-type value: one number (low == high) or, from 2.0 on, a range
    // from which a sender picks at random and which a receiver accepts whole.
    struct Range {
        uint32_t low = 0;
        uint32_t high = 0;
        bool contains(uint32_t value) const { return value >= low && value <= high; }
        bool operator==(const Range &) const = default;
    };

    // One tag of a signature packet (I1..I5).
    struct Tag {
        enum class Kind {
            bytes, // <b 0xHEX>: the bytes as written
            random, // <r N>: N random bytes
            letters, // <rc N>: N random ASCII letters
            digits, // <rd N>: N random ASCII digits
            counter, // <c>: a packet counter, 4 bytes big-endian
            timestamp, // <t>: seconds since 1970, 4 bytes big-endian
        };
        Kind kind = Kind::bytes;
        std::vector<uint8_t> bytes; // for Kind::bytes
        uint32_t length = 0; // for random, letters, digits
        bool operator==(const Tag &) const = default;
    };
    using Signature = std::vector<Tag>;

    Version version = Version::wireGuard;
    uint32_t jc = 0, jmin = 0, jmax = 0; // junk packets before a handshake initiation
    uint32_t s1 = 0; // padding before a handshake initiation
    uint32_t s2 = 0; // padding before a handshake response
    uint32_t s3 = 0; // padding before a cookie reply (2.0)
    uint32_t s4 = 0; // padding before a transport message (2.0)
    // Message types of initiation, response, cookie reply and transport;
    // WireGuard's own 1, 2, 3, 4 when not set.
    std::array<Range, 4> h { { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 } } };
    std::array<Signature, 5> i; // I1..I5; an empty one is not sent
    bool operator==(const AmneziaParams &) const = default;

    enum class Parameter { jc, jmin, jmax, s1, s2, s3, s4, h1, h2, h3, h4, i1, i2, i3, i4, i5 };
    enum class Problem {
        notANumber, // not a decimal number (or, for H, "low-high")
        outOfRange, // a count or size past its bounds
        jminAboveJmax,
        collides, // an H value equal to another message's (WireGuard's own 1-4 included)
        overlaps, // two H ranges share a value
        sameSizes, // initiation and response (or another pair of messages) would be the same size
        badTags, // a signature packet whose tags do not parse
        tooLong, // a signature packet larger than a packet may be
    };
    struct Failure {
        Parameter parameter;
        Problem problem;
        bool operator==(const Failure &) const = default;
    };

    // Reads the parameters from the [Interface] key/value pairs (keys in any
    // case; keys that are not AmneziaWG parameters are ignored) and checks them.
    static std::expected<AmneziaParams, Failure> read(
        std::span<const std::pair<std::string_view, std::string_view>> pairs);
    // Parses one signature packet's tag text ("<b 0x01ab><r 16><c>").
    static std::expected<Signature, Problem> parseSignature(std::string_view text);
    // The parameter's name as a configuration spells it ("Jc", "H1", "I3").
    static std::string_view name(Parameter parameter);
    // Whether `read` looks at a key (any case): the parameters, and the keys of
    // later versions it counts for the version. Lets callers hand over only
    // these, never a private key.
    static bool reads(std::string_view key);
};
