/*
 * Builds whole client configurations as text for format tests to parse. The three shared keys are
 * filled into numbered placeholders, so a test can compare a parsed key with the constant instead
 * of repeating it. The functions return a fresh string at each call, and a caller may edit its
 * copy without touching another test. The 1.5 sample is derived from the 1.0 sample by a text
 * replacement, so a change to the older one reaches both.
 */
#pragma once

#include <QString>

// Configurations as users and servers write them. The keys are valid Base64
// of 32 bytes, made for these tests.
namespace samples {

// 44 characters with one '=' of padding give 11 * 3 - 1 = 32 bytes; an edited key has to keep that
// length. The three values differ, so a parser that mixes up the key fields is noticed.
inline const QString clientKey = QStringLiteral("BRAbJjE8R1JdaHN+iZSfqrXAy9bh7PcCDRgjLjlET1o=");
inline const QString serverKey = QStringLiteral("KjVAS1ZhbHeCjZijrrnEz9rl8PsGERwnMj1IU15pdH8=");
inline const QString presharedKey = QStringLiteral("T1plcHuGkZynsr3I097p9P8KFSArNkFMV2JteIOOmaQ=");

inline QString wireGuard()
{
    // The three-argument arg() fills all placeholders in one pass, in the order given: %1 is the
    // private key, %2 the peer's public key, %3 the preshared key.
    return QStringLiteral("[Interface]\n"
                          "PrivateKey = %1\n"
                          "Address = 10.8.0.2/32, fd42:42:42::2/128\n"
                          "DNS = 1.1.1.1, 1.0.0.1\n"
                          "\n"
                          "[Peer]\n"
                          "PublicKey = %2\n"
                          "PresharedKey = %3\n"
                          "AllowedIPs = 0.0.0.0/0, ::/0\n"
                          "Endpoint = vpn.example.net:51820\n"
                          "PersistentKeepalive = 25\n")
        .arg(clientKey, serverKey, presharedKey);
}

// AmneziaWG 1.0: junk packets and fixed headers.
inline QString amnezia10()
{
    // Each header here is a single number, unlike the ranges of the 2.0 sample.
    return QStringLiteral("[Interface]\n"
                          "PrivateKey = %1\n"
                          "Address = 10.8.1.2/32\n"
                          "DNS = 1.1.1.1\n"
                          "Jc = 4\n"
                          "Jmin = 40\n"
                          "Jmax = 70\n"
                          "S1 = 23\n"
                          "S2 = 101\n"
                          "H1 = 1412341234\n"
                          "H2 = 3434523446\n"
                          "H3 = 1924735465\n"
                          "H4 = 1283429013\n"
                          "\n"
                          "[Peer]\n"
                          "PublicKey = %2\n"
                          "AllowedIPs = 0.0.0.0/0\n"
                          "Endpoint = 203.0.113.7:39017\n"
                          "PersistentKeepalive = 25\n")
        .arg(clientKey, serverKey);
}

// AmneziaWG 1.5: 1.0 plus signature packets.
inline QString amnezia15()
{
    // The search text must match the H4 line of amnezia10() exactly, line break included. If that
    // line changes alone, replace() finds nothing and this silently returns the plain 1.0 text,
    // without I1.
    return QString(amnezia10())
        .replace(QStringLiteral("H4 = 1283429013\n"),
            QStringLiteral("H4 = 1283429013\nI1 = <b 0xc2000000010843290a47ba8ba2ed00>\n"));
}

// AmneziaWG 2.0: header ranges and the newer paddings.
inline QString amnezia20()
{
    // The four header ranges do not overlap, and H3 spans just two values, 923637689 and
    // 923637690. DNS and PersistentKeepalive are absent, so a reader has to accept a file without
    // them.
    return QStringLiteral("[Interface]\n"
                          "PrivateKey = %1\n"
                          "Address = 10.8.2.2/32\n"
                          "Jc = 3\n"
                          "Jmin = 10\n"
                          "Jmax = 50\n"
                          "S1 = 15\n"
                          "S2 = 18\n"
                          "S3 = 20\n"
                          "S4 = 23\n"
                          "H1 = 471800590-471800690\n"
                          "H2 = 1246894907-1246895000\n"
                          "H3 = 923637689-923637690\n"
                          "H4 = 1769581055-1869581055\n"
                          "\n"
                          "[Peer]\n"
                          "PublicKey = %2\n"
                          "AllowedIPs = 0.0.0.0/0\n"
                          "Endpoint = 198.51.100.4:443\n")
        .arg(clientKey, serverKey);
}

// What the subscription service sends: everything but the device's key.
inline QString serviceIssued()
{
    // Lines end in CRLF and a comment precedes the first section, which a parser used only to the
    // other samples would trip over. %1 is the server key here, as there is no PrivateKey line to
    // fill.
    return QStringLiteral("# issued for this device\r\n"
                          "[Interface]\r\n"
                          "Address = 10.66.0.17/32\r\n"
                          "DNS = 10.66.0.1\r\n"
                          "Jc = 4\r\n"
                          "\r\n"
                          "[Peer]\r\n"
                          "PublicKey = %1\r\n"
                          "AllowedIPs = 0.0.0.0/0\r\n"
                          "Endpoint = de1.example.net:51820\r\n")
        .arg(serverKey);
}

} // namespace samples
