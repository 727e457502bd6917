#include "awg/awg_codec.h"

#include <algorithm>
#include <sodium.h>

namespace {

using wire::Type;

constexpr size_t mac2Offset(Type type)
{
    return wire::mac1Offset(type) + wire::macSize;
}

wire::Mac macAt(const uint8_t *at)
{
    wire::Mac mac;
    std::memcpy(mac.data(), at, mac.size());
    return mac;
}

bool allZero(const uint8_t *at, size_t size)
{
    return std::all_of(at, at + size, [](uint8_t byte) { return byte == 0; });
}

size_t tagSize(const AmneziaParams::Tag &tag)
{
    using Kind = AmneziaParams::Tag::Kind;
    switch (tag.kind) {
    case Kind::bytes:
        return tag.bytes.size();
    case Kind::random:
    case Kind::letters:
    case Kind::digits:
        return tag.length;
    case Kind::counter:
    case Kind::timestamp:
        return 4;
    }
    return 0;
}

size_t signatureSize(const AmneziaParams::Signature &signature)
{
    size_t size = 0;
    for (const auto &tag : signature)
        size += tagSize(tag);
    return size;
}

void storeBigEndian(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Worse reasons win: a message that looked right but failed a check says more
// than one of the wrong length, which says more than noise.
int rank(AwgDrop reason)
{
    switch (reason) {
    case AwgDrop::unknownType:
        return 0;
    case AwgDrop::wrongSize:
        return 1;
    default:
        return 2;
    }
}

} // namespace

AwgCodec::AwgCodec(
    const AmneziaParams &params, const ReceiverKeys &engine, const ReceiverKeys &peer, RandomSource &random)
    : params_(params)
    , engine_(engine)
    , peer_(peer)
    , random_(random)
{
    padding_ = { params.s1, params.s2, params.s3, params.s4 };
    headroom_ = *std::max_element(padding_.begin(), padding_.end());
    // A reader that lets Jmin above Jmax through must not make junk outgrow its room.
    params_.jmax = std::max(params_.jmin, params_.jmax);
}

bool AwgCodec::mac2Holds(const uint8_t *message, Type type, const std::optional<wire::Mac> &cookie)
{
    const uint8_t *mac2 = message + mac2Offset(type);
    if (!cookie || allZero(mac2, wire::macSize)) return false;
    const wire::Mac expected = blake2sMac(*cookie, std::span(message, mac2Offset(type)));
    return sodium_memcmp(expected.data(), mac2, wire::macSize) == 0;
}

void AwgCodec::reMac(uint8_t *message, Type type, const wire::Key &mac1Key,
    const std::optional<wire::Mac> &cookie, bool mac2Valid)
{
    const size_t mac1At = wire::mac1Offset(type);
    const wire::Mac mac1 = blake2sMac(mac1Key, std::span(message, mac1At));
    std::memcpy(message + mac1At, mac1.data(), mac1.size());
    // A mac2 the layer cannot vouch for goes on as none: the receiver then
    // answers with a cookie reply if it needs one.
    if (mac2Valid && cookie) {
        const wire::Mac mac2 = blake2sMac(*cookie, std::span(message, mac2Offset(type)));
        std::memcpy(message + mac2Offset(type), mac2.data(), mac2.size());
    } else {
        std::memset(message + mac2Offset(type), 0, wire::macSize);
    }
}

void AwgCodec::remember(
    Ring &ring, size_t &next, uint32_t sender, const wire::Mac &engineMac1, const wire::Mac &networkMac1)
{
    for (auto &entry : ring)
        if (entry.used && entry.sender == sender) {
            entry.engineMac1 = engineMac1;
            entry.networkMac1 = networkMac1;
            return;
        }
    ring[next] = { true, sender, engineMac1, networkMac1 };
    next = (next + 1) % ring.size();
}

const AwgCodec::Sent *AwgCodec::find(const Ring &ring, uint32_t sender)
{
    for (const auto &entry : ring)
        if (entry.used && entry.sender == sender) return &entry;
    return nullptr;
}

bool AwgCodec::engineIndex(uint32_t receiver)
{
    if (lastTransportKnown_ && receiver == lastTransportIndex_) return true;
    if (!find(engineSent_, receiver)) return false;
    lastTransportIndex_ = receiver;
    lastTransportKnown_ = true;
    return true;
}

std::expected<AwgCodec::Message, AwgDrop> AwgCodec::toNetwork(
    std::span<uint8_t> buffer, size_t offset, size_t length)
{
    if (length < 4 || offset < headroom_ || offset + length > buffer.size())
        return std::unexpected(AwgDrop::wrongSize);
    uint8_t *message = buffer.data() + offset;
    const uint32_t value = wire::load32(message);
    if (value < 1 || value > wire::typeCount) return std::unexpected(AwgDrop::unknownType);
    const auto type = Type(value);
    const size_t fixed = wire::fixedSize(type);
    if (fixed ? length != fixed : length < wire::transportMinimum) return std::unexpected(AwgDrop::wrongSize);
    const auto &range = params_.h[wire::index(type)];

    switch (type) {
    case Type::initiation:
    case Type::response: {
        const wire::Mac engineMac1 = macAt(message + wire::mac1Offset(type));
        const bool mac2Valid = mac2Holds(message, type, peerCookie_);
        wire::store32(message, random_.uniform(range.low, range.high));
        reMac(message, type, peer_.mac1, peerCookie_, mac2Valid);
        remember(engineSent_, engineNext_, wire::load32(message + wire::senderOffset), engineMac1,
            macAt(message + wire::mac1Offset(type)));
        break;
    }
    case Type::cookieReply: {
        const Sent *answered = find(peerSent_, wire::load32(message + wire::cookieReceiver));
        if (!answered) return std::unexpected(AwgDrop::unknownIndex);
        wire::Mac cookie;
        if (!openCookie(engine_.cookie, message + wire::cookieNonce, message + wire::cookieSealed,
                answered->engineMac1, cookie))
            return std::unexpected(AwgDrop::badCookie);
        engineCookie_ = cookie;
        wire::store32(message, random_.uniform(range.low, range.high));
        random_.fill(std::span(message + wire::cookieNonce, wire::cookieNonceSize));
        sealCookie(engine_.cookie, message + wire::cookieNonce, cookie, answered->networkMac1,
            message + wire::cookieSealed);
        break;
    }
    case Type::transport:
        wire::store32(message, random_.uniform(range.low, range.high));
        break;
    }

    const size_t padding = padding_[wire::index(type)];
    random_.fill(buffer.subspan(offset - padding, padding));
    return Message { buffer.subspan(offset - padding, length + padding), type };
}

std::expected<AwgCodec::Message, AwgDrop> AwgCodec::toEngine(std::span<uint8_t> datagram)
{
    AwgDrop reason = AwgDrop::unknownType;
    const auto worse = [&](AwgDrop candidate) {
        if (rank(candidate) > rank(reason)) reason = candidate;
    };
    // A padding's random bytes can look like another type's header, so a
    // message that fails its checks leaves room for the next reading.
    for (const Type type : { Type::initiation, Type::response, Type::cookieReply, Type::transport }) {
        const size_t padding = padding_[wire::index(type)];
        if (datagram.size() < padding + 4) continue;
        if (!params_.h[wire::index(type)].contains(wire::load32(datagram.data() + padding))) continue;
        const size_t length = datagram.size() - padding;
        const size_t fixed = wire::fixedSize(type);
        if (fixed ? length != fixed : length < wire::transportMinimum) {
            worse(AwgDrop::wrongSize);
            continue;
        }
        const auto message = datagram.subspan(padding);
        const auto result = type == Type::transport ? inboundTransport(message)
            : type == Type::cookieReply             ? inboundCookie(message)
                                                    : inboundHandshake(message, type);
        if (result) return result;
        worse(result.error());
    }
    return std::unexpected(reason);
}

std::expected<AwgCodec::Message, AwgDrop> AwgCodec::inboundHandshake(std::span<uint8_t> bytes, Type type)
{
    uint8_t *message = bytes.data();
    if (type == Type::response && !find(engineSent_, wire::load32(message + wire::responseReceiver)))
        return std::unexpected(AwgDrop::unknownIndex);
    const size_t mac1At = wire::mac1Offset(type);
    const wire::Mac networkMac1 = macAt(message + mac1At);
    const wire::Mac expected = blake2sMac(engine_.mac1, bytes.first(mac1At));
    if (sodium_memcmp(expected.data(), networkMac1.data(), wire::macSize) != 0)
        return std::unexpected(AwgDrop::badMac1);
    const bool mac2Valid = mac2Holds(message, type, engineCookie_);
    wire::store32(message, uint32_t(type));
    reMac(message, type, engine_.mac1, engineCookie_, mac2Valid);
    remember(peerSent_, peerNext_, wire::load32(message + wire::senderOffset), macAt(message + mac1At),
        networkMac1);
    return Message { bytes, type };
}

std::expected<AwgCodec::Message, AwgDrop> AwgCodec::inboundCookie(std::span<uint8_t> bytes)
{
    uint8_t *message = bytes.data();
    const Sent *answered = find(engineSent_, wire::load32(message + wire::cookieReceiver));
    if (!answered) return std::unexpected(AwgDrop::unknownIndex);
    wire::Mac cookie;
    if (!openCookie(peer_.cookie, message + wire::cookieNonce, message + wire::cookieSealed,
            answered->networkMac1, cookie))
        return std::unexpected(AwgDrop::badCookie);
    peerCookie_ = cookie;
    wire::store32(message, uint32_t(Type::cookieReply));
    random_.fill(std::span(message + wire::cookieNonce, wire::cookieNonceSize));
    sealCookie(peer_.cookie, message + wire::cookieNonce, cookie, answered->engineMac1,
        message + wire::cookieSealed);
    return Message { bytes, Type::cookieReply };
}

std::expected<AwgCodec::Message, AwgDrop> AwgCodec::inboundTransport(std::span<uint8_t> bytes)
{
    if (!engineIndex(wire::load32(bytes.data() + wire::transportReceiver)))
        return std::unexpected(AwgDrop::unknownIndex);
    wire::store32(bytes.data(), uint32_t(Type::transport));
    return Message { bytes, Type::transport };
}

size_t AwgCodec::preambleCount() const
{
    size_t count = params_.jc;
    if (!params_.i[0].empty())
        count += std::count_if(params_.i.begin(), params_.i.end(), [](const auto &s) { return !s.empty(); });
    return count;
}

size_t AwgCodec::preambleBytes() const
{
    size_t bytes = size_t(params_.jc) * params_.jmax;
    for (const auto &signature : params_.i)
        bytes += signatureSize(signature);
    return bytes;
}

size_t AwgCodec::preamble(
    std::span<uint8_t> scratch, std::span<std::span<const uint8_t>> packets, uint32_t now)
{
    using Kind = AmneziaParams::Tag::Kind;
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    size_t used = 0;
    size_t count = 0;
    const auto emit = [&](size_t size) {
        packets[count++] = scratch.subspan(used, size);
        used += size;
    };

    // Without I1 the whole chain stays home.
    if (!params_.i[0].empty()) {
        ++signatureCounter_;
        for (const auto &signature : params_.i) {
            if (signature.empty()) continue;
            uint8_t *at = scratch.data() + used;
            for (const auto &tag : signature) {
                const size_t size = tagSize(tag);
                switch (tag.kind) {
                case Kind::bytes:
                    std::memcpy(at, tag.bytes.data(), size);
                    break;
                case Kind::random:
                    random_.fill(std::span(at, size));
                    break;
                case Kind::letters:
                    random_.fill(std::span(at, size));
                    for (size_t k = 0; k < size; ++k)
                        at[k] = uint8_t(letters[at[k] % 52]);
                    break;
                case Kind::digits:
                    random_.fill(std::span(at, size));
                    for (size_t k = 0; k < size; ++k)
                        at[k] = uint8_t('0' + at[k] % 10);
                    break;
                case Kind::counter:
                    storeBigEndian(at, signatureCounter_);
                    break;
                case Kind::timestamp:
                    storeBigEndian(at, now);
                    break;
                }
                at += size;
            }
            emit(signatureSize(signature));
        }
    }
    for (uint32_t k = 0; k < params_.jc; ++k) {
        const size_t size = random_.uniform(params_.jmin, params_.jmax);
        random_.fill(scratch.subspan(used, size));
        emit(size);
    }
    return count;
}
