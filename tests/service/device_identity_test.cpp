/*
 * Tests the device key functions: deriving the public key from a secret, refusing secrets of the
 * wrong length, and generating new ones.
 */
#include "service/device_key.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceKey, DerivesTheX25519PublicKey)
{
    // The Curve25519 test vector of RFC 7748, section 6.1.
    const QByteArray secret
        = QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto open = DeviceKey::publicKey(secret);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->toHex(), QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    // 32 bytes make 44 Base64 characters, padding included.
    EXPECT_EQ(open->toBase64().size(), 44);
}

TEST(DeviceKey, RefusesKeysOfTheWrongSize)
{
    // Empty, and one byte either side of the required 32.
    for (const qsizetype size : { 0, 31, 33 }) {
        const auto open = DeviceKey::publicKey(QByteArray(size, 'k'));
        ASSERT_FALSE(open.has_value()) << size;
        // Each refusal must also have a text to show.
        EXPECT_FALSE(DeviceKey::failureText(open.error()).isEmpty());
    }
}

TEST(DeviceKey, GeneratesFreshRandomKeys)
{
    const QByteArray first = DeviceKey::generate();
    const QByteArray second = DeviceKey::generate();
    EXPECT_EQ(first.size(), 32);
    // Two random 32-byte keys practically never coincide, so equality would mean that the
    // generator repeats itself.
    EXPECT_NE(first, second);
    EXPECT_NE(first, QByteArray(32, '\0'));
}

} // namespace
