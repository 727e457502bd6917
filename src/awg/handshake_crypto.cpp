#include "awg/handshake_crypto.h"

#include "awg/blake2s.h"

#include <sodium.h>
#include <string_view>

wire::Mac blake2sMac(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    wire::Mac out;
    Blake2s mac(out.size(), key);
    mac.update(data);
    mac.final(out.data());
    return out;
}

wire::Key blake2sHash(std::span<const uint8_t> first, std::span<const uint8_t> second)
{
    wire::Key out;
    Blake2s hash(out.size());
    hash.update(first);
    hash.update(second);
    hash.final(out.data());
    return out;
}

ReceiverKeys ReceiverKeys::of(const wire::Key &publicKey)
{
    constexpr std::string_view mac1Label = "mac1----";
    constexpr std::string_view cookieLabel = "cookie--";
    const auto label = [](std::string_view text) {
        return std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    };
    return ReceiverKeys { blake2sHash(label(mac1Label), publicKey),
        blake2sHash(label(cookieLabel), publicKey) };
}

bool openCookie(const wire::Key &key, const uint8_t *nonce, const uint8_t *sealed, const wire::Mac &answered,
    wire::Mac &cookie)
{
    unsigned long long written = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(cookie.data(), &written, nullptr, sealed,
               wire::cookieSealedSize, answered.data(), answered.size(), nonce, key.data())
        == 0
        && written == cookie.size();
}

void sealCookie(const wire::Key &key, const uint8_t *nonce, const wire::Mac &cookie,
    const wire::Mac &answered, uint8_t *sealed)
{
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed, &written, cookie.data(), cookie.size(),
        answered.data(), answered.size(), nullptr, nonce, key.data());
}
