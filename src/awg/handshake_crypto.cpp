#include "awg/handshake_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>
#include <string_view>

Blake2sMac::Blake2sMac()
{
    mac_ = EVP_MAC_fetch(nullptr, "BLAKE2SMAC", nullptr);
    if (mac_) context_ = EVP_MAC_CTX_new(mac_);
}

Blake2sMac::~Blake2sMac()
{
    EVP_MAC_CTX_free(context_);
    EVP_MAC_free(mac_);
}

wire::Mac Blake2sMac::compute(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    wire::Mac out {};
    size_t size = out.size();
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_end(),
    };
    size_t written = 0;
    // A failure leaves a MAC of zeros, which no receiver accepts.
    if (EVP_MAC_init(context_, key.data(), key.size(), params) != 1
        || EVP_MAC_update(context_, data.data(), data.size()) != 1
        || EVP_MAC_final(context_, out.data(), &written, out.size()) != 1 || written != out.size())
        out.fill(0);
    return out;
}

std::optional<wire::Key> blake2sHash(std::span<const uint8_t> first, std::span<const uint8_t> second)
{
    EVP_MD *md = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    wire::Key out {};
    unsigned written = 0;
    const bool done = md && context && EVP_DigestInit_ex(context, md, nullptr) == 1
        && EVP_DigestUpdate(context, first.data(), first.size()) == 1
        && EVP_DigestUpdate(context, second.data(), second.size()) == 1
        && EVP_DigestFinal_ex(context, out.data(), &written) == 1 && written == out.size();
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    if (!done) return std::nullopt;
    return out;
}

std::optional<ReceiverKeys> ReceiverKeys::of(const wire::Key &publicKey)
{
    constexpr std::string_view mac1Label = "mac1----";
    constexpr std::string_view cookieLabel = "cookie--";
    const auto label = [](std::string_view text) {
        return std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    };
    const auto mac1 = blake2sHash(label(mac1Label), publicKey);
    const auto cookie = blake2sHash(label(cookieLabel), publicKey);
    if (!mac1 || !cookie) return std::nullopt;
    return ReceiverKeys { *mac1, *cookie };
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
