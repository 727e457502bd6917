#include "tunneld/failure.h"
#include "tunneld/wg_config.h"

#include <gtest/gtest.h>

namespace {

const QString key = QStringLiteral("YMSyZYmlDhvfNu8x7xKGbDtc3VLT+ARq1m/Cd0+7gUE=");
const QString peerKey = QStringLiteral("qMmRi6vHcxZ83l3uBPw4XiaRxCMO0YyWizFEFlkvpG8=");

QString withInterface(
    const QString &interfaceLines, const QString &peerLines = QStringLiteral("AllowedIPs = 0.0.0.0/0"))
{
    return QStringLiteral(
        "[Interface]\nPrivateKey = %1\nAddress = 10.0.0.2/32\n%2\n[Peer]\nPublicKey = %3\n%4\n")
        .arg(key, interfaceLines, peerKey, peerLines);
}

} // namespace

TEST(WgConfig, ReadsWhatTheTunnelNeeds)
{
    const QString text = QStringLiteral(
        "# exported\r\n[interface]\r\nprivatekey=%1 # the device key\r\n"
        "Address = 10.8.0.2/24, fd00::2/64\r\nDNS = 1.1.1.1, corp.example, 2606:4700::1111\r\n"
        "MTU = 1280\r\nListenPort = 51000\r\nJc = 4\r\nH1 = 5-100\r\nSaveConfig = true\r\n"
        "[Peer]\r\nPublicKey = %2\r\nPresharedKey = %2\r\nEndpoint = [2001:db8::1]:443\r\n"
        "AllowedIPs = 0.0.0.0/0,::/0 ,\r\nPersistentKeepalive = 25\r\n"
        "[Peer]\r\nPublicKey = %1\r\nEndpoint = vpn.example.com:51820\r\n")
                             .arg(key, peerKey);
    const auto config = readWgConfig(text);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->privateKey, QByteArray::fromBase64(key.toLatin1()));
    ASSERT_EQ(config->addresses.size(), 2);
    EXPECT_EQ(config->addresses[0].addressText(), QStringLiteral("10.8.0.2/24"));
    EXPECT_EQ(config->addresses[0].text(), QStringLiteral("10.8.0.0/24"));
    EXPECT_TRUE(config->addresses[1].isIPv6());
    EXPECT_EQ(
        config->dns, (QList<QHostAddress> { QHostAddress("1.1.1.1"), QHostAddress("2606:4700::1111") }));
    EXPECT_EQ(config->dnsSearch, QStringList { QStringLiteral("corp.example") });
    EXPECT_EQ(config->mtu, 1280);
    EXPECT_EQ(config->listenPort, 51000);
    EXPECT_TRUE(config->needsAmnezia());
    EXPECT_EQ(config->amnezia, (QList<QPair<QString, QString>> { { "jc", "4" }, { "h1", "5-100" } }));
    ASSERT_EQ(config->peers.size(), 2);
    EXPECT_EQ(config->peers[0].endpointHost, QStringLiteral("2001:db8::1"));
    EXPECT_EQ(config->peers[0].endpointPort, 443);
    EXPECT_EQ(config->peers[0].presharedKey.size(), 32);
    EXPECT_EQ(config->peers[0].keepalive, 25);
    ASSERT_EQ(config->peers[0].allowedIPs.size(), 2);
    EXPECT_TRUE(config->peers[0].allowedIPs[1].isDefault() && config->peers[0].allowedIPs[1].isIPv6());
    EXPECT_EQ(config->peers[1].endpointHost, QStringLiteral("vpn.example.com"));
    EXPECT_TRUE(config->peers[1].allowedIPs.isEmpty());
}

TEST(WgConfig, RefusesWhatItCannotOrMustNotRun)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<WgConfigFailure> failure; // nullopt: accepted
    };
    const Case cases[] = {
        { "PostUp", withInterface("PostUp = iptables -F"), WgConfigFailure { WgConfigFailure::Hooks, 4 } },
        { "hook in any case, in a peer", withInterface("", "preDOWN=rm -rf /"),
            WgConfigFailure { WgConfigFailure::Hooks, 7 } },
        { "hook as a comment is no hook", withInterface("# PostUp = x"), std::nullopt },
        { "hook with a format character inside", withInterface(QStringLiteral("Post\u200BUp = id")),
            WgConfigFailure { WgConfigFailure::Hooks, 4 } },
        { "hook in an unknown section", withInterface("", "[Extra]\nPreUp = id"),
            WgConfigFailure { WgConfigFailure::Hooks, 8 } },
        { "line number with CRLF ends", withInterface("DNS = a b").replace("\n", "\r\n"),
            WgConfigFailure { WgConfigFailure::BadLine, 4 } },
        { "a lone CR ends a line too", withInterface("MTU = 100").replace("\n", "\r"),
            WgConfigFailure { WgConfigFailure::BadLine, 4 } },
        { "no interface", QStringLiteral("[Peer]\nPublicKey = %1\n").arg(peerKey),
            WgConfigFailure { WgConfigFailure::NoPrivateKey } },
        { "no address", withInterface("").replace("Address = 10.0.0.2/32\n", ""),
            WgConfigFailure { WgConfigFailure::NoAddress } },
        { "no peer", QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.0.0.2\n").arg(key),
            WgConfigFailure { WgConfigFailure::NoPeer } },
        { "line without equals", withInterface("Address"), WgConfigFailure { WgConfigFailure::BadLine, 4 } },
        { "key before any section", "PrivateKey = " + key + '\n' + withInterface(""),
            WgConfigFailure { WgConfigFailure::BadLine, 1 } },
        { "short key", withInterface("", "PresharedKey = AAAA"),
            WgConfigFailure { WgConfigFailure::BadLine, 7 } },
        { "prefix too long", withInterface("", "AllowedIPs = 10.0.0.0/33"),
            WgConfigFailure { WgConfigFailure::BadLine, 7 } },
        { "scoped address", withInterface("", "AllowedIPs = fe80::1%eth0/128"),
            WgConfigFailure { WgConfigFailure::BadLine, 7 } },
        { "port out of range", withInterface("", "Endpoint = 1.2.3.4:70000"),
            WgConfigFailure { WgConfigFailure::BadLine, 7 } },
        { "endpoint with a path", withInterface("", "Endpoint = host/x:1"),
            WgConfigFailure { WgConfigFailure::BadLine, 7 } },
        { "MTU too small", withInterface("MTU = 100"), WgConfigFailure { WgConfigFailure::BadLine, 4 } },
        { "DNS entry with spaces", withInterface("DNS = a b"),
            WgConfigFailure { WgConfigFailure::BadLine, 4 } },
        { "NUL hiding a hook",
            withInterface(QStringLiteral("Post") + QChar(0) + QStringLiteral("Up = touch /tmp/x")),
            WgConfigFailure { WgConfigFailure::ControlCharacter, 4 } },
        { "control character in a comment", withInterface("", "# \x1b[31m"),
            WgConfigFailure { WgConfigFailure::ControlCharacter, 7 } },
    };
    for (const Case &c : cases) {
        const auto config = readWgConfig(c.text);
        if (!c.failure) {
            EXPECT_TRUE(config.has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(config.has_value()) << c.name;
        EXPECT_EQ(config.error().kind, c.failure->kind) << c.name;
        EXPECT_EQ(config.error().line, c.failure->line) << c.name;
    }
}

TEST(WgConfig, TableOffLeavesRoutingAlone)
{
    const auto config = readWgConfig(withInterface("Table = off"));
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->routes);
}

TEST(WgConfig, RefusesAmneziaParametersTheAppWouldRefuseNamingThem)
{
    using P = AmneziaParams::Parameter;
    using Problem = AmneziaParams::Problem;
    struct Case {
        QString lines;
        P parameter;
        Problem problem;
    };
    const Case cases[] = {
        { "Jc = 4\nJmin = 80\nJmax = 40", P::jmin, Problem::jminAboveJmax },
        { "S1 = 2000", P::s1, Problem::outOfRange },
        { "S1 = 10\nS2 = 66", P::s2, Problem::sameSizes },
        { "H1 = 5\nH2 = 5", P::h2, Problem::collides },
        { "H1 = 2", P::h1, Problem::collides },
        { "H1 = 5-10\nH2 = 8-20", P::h2, Problem::overlaps },
        { "I1 = <b 0xabc>", P::i1, Problem::badTags },
        { "I2 = <r 70000>", P::i2, Problem::tooLong },
        { "Jc = 4 junk", P::jc, Problem::notANumber },
    };
    for (const Case &c : cases) {
        const auto config = readWgConfig(withInterface(c.lines));
        ASSERT_FALSE(config.has_value()) << qPrintable(c.lines);
        EXPECT_EQ(config.error().kind, WgConfigFailure::AmneziaParameter) << qPrintable(c.lines);
        EXPECT_EQ(config.error().amnezia, (AmneziaParams::Failure { c.parameter, c.problem }))
            << qPrintable(c.lines);
    }
    // What a stock configuration of each version carries still runs.
    for (const char *lines :
        { "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 52\nS2 = 68\nH1 = 1\nH2 = 2\nH3 = 3\nH4 = 4",
            "Jc = 4\nH1 = 123456\nI1 = <b 0xc0ffee><r 20><c><t>",
            "S3 = 20\nS4 = 12\nH1 = 100-200\nH2 = 300-400\nH3 = 500-600\nH4 = 700-800" })
        EXPECT_TRUE(readWgConfig(withInterface(lines)).has_value()) << lines;
}

TEST(WgConfig, WordsAnAmneziaRefusalWithItsOwnCodeAndTheParameter)
{
    const auto config = readWgConfig(withInterface("S1 = 10\nS2 = 66"));
    ASSERT_FALSE(config.has_value());
    const TunnelFailure failure = Failures::config(config.error());
    EXPECT_EQ(failure.code, FailureCode::AmneziaParameter);
    EXPECT_EQ(int(failure.code), 38);
    EXPECT_EQ(describe(failure, QStringLiteral("ru")),
        QStringLiteral("Из-за параметра AmneziaWG S2 пакеты двух видов получаются одного размера."));
    EXPECT_EQ(describe(failure, QStringLiteral("en")),
        QStringLiteral("AmneziaWG parameter S2 makes two kinds of packets the same size."));
    // The value is never repeated: it could be anything a member wrote.
    const auto jc = readWgConfig(withInterface("Jc = 999"));
    ASSERT_FALSE(jc.has_value());
    EXPECT_FALSE(describe(Failures::config(jc.error()), QStringLiteral("en")).contains(u"999"));
    EXPECT_EQ(describe(Failures::config(jc.error()), QStringLiteral("en")),
        QStringLiteral("AmneziaWG parameter Jc is out of range."));
}
