/*
 * Makes X25519 private keys and derives their public halves with libsodium. Both operations
 * initialise the library first and pass keys as raw bytes in a QByteArray.
 */
#include "service/device_key.h"

#include <sodium.h>

namespace {

void ensureSodium()
{
    // sodium_init is safe to call repeatedly; a failure means no usable random source.
    static const bool ready = sodium_init() >= 0;
    if (!ready) qFatal("libsodium could not be initialised");
}

} // namespace

QByteArray DeviceKey::generate()
{
    ensureSodium();
    QByteArray key(size, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(size));
    return key;
}

std::expected<QByteArray, DeviceKey::Failure> DeviceKey::publicKey(const QByteArray &privateKey)
{
    // The copy below reads a fixed 32 bytes, so a shorter key must be turned away before it.
    if (privateKey.size() != size) return std::unexpected(Failure::wrongSize);
    ensureSodium();
    unsigned char secret[crypto_scalarmult_curve25519_SCALARBYTES];
    unsigned char open[crypto_scalarmult_curve25519_BYTES];
    memcpy(secret, privateKey.constData(), sizeof secret);
    crypto_scalarmult_curve25519_base(open, secret);
    // Wipes the stack copy of the private key once the public key exists; the caller's array is
    // left as it was.
    sodium_memzero(secret, sizeof secret);
    return QByteArray(reinterpret_cast<const char *>(open), sizeof open);
}

QString DeviceKey::failureText(Failure failure)
{
    switch (failure) {
    case Failure::wrongSize:
        break;
    }
    return QStringLiteral("Incorrect key size: an X25519 private key has 32 bytes.");
}
