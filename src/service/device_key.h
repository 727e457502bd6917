#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

// X25519 keys held as their 32-byte raw form. The public key is derived when
// needed and never stored.
namespace DeviceKey {

inline constexpr qsizetype size = 32;

enum class Failure { wrongSize };

// A fresh random private key.
QByteArray generate();
// The public key of a raw private key.
std::expected<QByteArray, Failure> publicKey(const QByteArray &privateKey);
// The key library's own words for a key it refuses.
QString failureText(Failure failure);

} // namespace DeviceKey
