#pragma once

// The public-key cryptography of WireGuard's handshake that the layer redoes
// after it changes bytes: BLAKE2s for HASH and MAC (OpenSSL), and
// XChaCha20-Poly1305 for the cookie (libsodium). No secret is involved.

#include "awg/wire.h"

#include <optional>
#include <span>

struct evp_mac_st;
struct evp_mac_ctx_st;

// MAC(key, data): keyed BLAKE2s with a 16-byte result.
class Blake2sMac {
public:
    Blake2sMac();
    ~Blake2sMac();
    Blake2sMac(const Blake2sMac &) = delete;
    Blake2sMac &operator=(const Blake2sMac &) = delete;

    bool usable() const { return context_ != nullptr; }
    wire::Mac compute(std::span<const uint8_t> key, std::span<const uint8_t> data);

private:
    evp_mac_st *mac_ = nullptr;
    evp_mac_ctx_st *context_ = nullptr;
};

// HASH(first || second): BLAKE2s-256; nullopt when OpenSSL lacks it.
std::optional<wire::Key> blake2sHash(std::span<const uint8_t> first, std::span<const uint8_t> second);

// The keys a receiver's public key gives: HASH("mac1----" || key) for mac1 of
// messages addressed to it, HASH("cookie--" || key) for the cookie replies it sends.
struct ReceiverKeys {
    wire::Key mac1 {};
    wire::Key cookie {};
    static std::optional<ReceiverKeys> of(const wire::Key &publicKey);
};

// The cookie of a cookie reply: XChaCha20-Poly1305 under `key`, its own 24-byte
// nonce, and the mac1 of the message it answers as associated data.
bool openCookie(const wire::Key &key, const uint8_t *nonce, const uint8_t *sealed, const wire::Mac &answered,
    wire::Mac &cookie);
void sealCookie(const wire::Key &key, const uint8_t *nonce, const wire::Mac &cookie,
    const wire::Mac &answered, uint8_t *sealed);
