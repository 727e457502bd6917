#pragma once

// The public-key cryptography of WireGuard's handshake that the layer redoes
// after it changes bytes: BLAKE2s for HASH and MAC (awg/blake2s.h), and
// XChaCha20-Poly1305 for the cookie (libsodium). No secret is involved.

#include "awg/wire.h"

#include <span>

// MAC(key, data): keyed BLAKE2s with a 16-byte result.
wire::Mac blake2sMac(std::span<const uint8_t> key, std::span<const uint8_t> data);

// HASH(first || second): BLAKE2s-256.
wire::Key blake2sHash(std::span<const uint8_t> first, std::span<const uint8_t> second);

// The keys a receiver's public key gives: HASH("mac1----" || key) for mac1 of
// messages addressed to it, HASH("cookie--" || key) for the cookie replies it sends.
struct ReceiverKeys {
    wire::Key mac1 {};
    wire::Key cookie {};
    static ReceiverKeys of(const wire::Key &publicKey);
};

// The cookie of a cookie reply: XChaCha20-Poly1305 under `key`, its own 24-byte
// nonce, and the mac1 of the message it answers as associated data.
bool openCookie(const wire::Key &key, const uint8_t *nonce, const uint8_t *sealed, const wire::Mac &answered,
    wire::Mac &cookie);
void sealCookie(const wire::Key &key, const uint8_t *nonce, const wire::Mac &cookie,
    const wire::Mac &answered, uint8_t *sealed);
