#include "formats/config_check.h"
#include "samples.h"

#include <QByteArray>
#include <gtest/gtest.h>

using Failure = ConfigCheck::Failure;

namespace {

struct CheckCase {
    const char *what;
    QString text;
    std::expected<void, Failure> own; // issuedByService unset
    std::expected<void, Failure> service; // issuedByService set
};

const auto ok = std::expected<void, Failure>();
const auto fails(Failure failure)
{
    return std::expected<void, Failure>(std::unexpect, failure);
}

const QString peerTail = QStringLiteral("[Peer]\nPublicKey = x\n");

} // namespace

TEST(ConfigCheck, ScreensCommandsKeysAndTheInterfaceSection)
{
    const CheckCase cases[] = {
        { "plain WireGuard", samples::wireGuard(), ok, fails(Failure::privateKey) },
        { "service-issued with CRLF", samples::serviceIssued(), ok, ok },
        { "PostUp in a peer section", u"[Interface]\n"_qs + peerTail + u"PostUp = iptables -A FORWARD\n"_qs,
            fails(Failure::commands), fails(Failure::commands) },
        { "PostDown word alone", u"[Interface]\nPostDown\n"_qs, fails(Failure::commands),
            fails(Failure::commands) },
        { "PreUp in any letter case", u"[Interface]\npReUp=echo\n"_qs, fails(Failure::commands),
            fails(Failure::commands) },
        { "command word followed by =", u"[Interface]\npredown= \n"_qs, fails(Failure::commands),
            fails(Failure::commands) },
        { "leading = and spaces", u"[Interface]\n = PreUp = x\n"_qs, fails(Failure::commands),
            fails(Failure::commands) },
        { "zero-width space inside the key", u"[Interface]\nPost\u200BUp = rm -rf /\n"_qs,
            fails(Failure::commands), fails(Failure::commands) },
        { "byte-order mark before the key", u"[Interface]\n\uFEFFPreUp = x\n"_qs, fails(Failure::commands),
            fails(Failure::commands) },
        { "musical format character outside the BMP", u"[Interface]\nPre\U0001D173Down = x\n"_qs,
            fails(Failure::commands), fails(Failure::commands) },
        { "KELVIN SIGN spelling the private key", u"[Interface]\nPrivate\u212Aey = x\n"_qs, ok,
            fails(Failure::privateKey) },
        { "command behind a comment", u"[Interface]\n# PostUp = echo hi\nDNS = 1.1.1.1 # PreUp\n"_qs, ok,
            ok },
        { "command word as a value", u"[Interface]\nName = PostUp\n"_qs, ok, ok },
        { "longer word", u"[Interface]\nPostUpScript = x\n"_qs, ok, ok },
        { "private key in a peer section", u"[Interface]\n"_qs + peerTail + u"privatekey = abc\n"_qs, ok,
            fails(Failure::privateKey) },
        { "no interface section", peerTail, ok, fails(Failure::noInterface) },
        { "spaces inside the brackets", u"[ Interface ]\n"_qs + peerTail, ok, fails(Failure::noInterface) },
        { "commented interface header", u"[Interface] # main\n"_qs + peerTail, ok, ok },
        { "commands are found after a missing interface", peerTail + u"PostUp = x\n"_qs,
            fails(Failure::commands), fails(Failure::commands) },
        { "private key stops before a later command", u"PrivateKey = a\n[Interface]\nPostUp = x\n"_qs,
            fails(Failure::commands), fails(Failure::privateKey) },
        { "empty text", u""_qs, ok, fails(Failure::noInterface) },
        // A shell reading the file drops the NUL: "PostUp" to it, an unknown key otherwise.
        { "NUL inside a command key", u"[Interface]\nPost"_qs + QChar(0) + u"Up = touch /tmp/x\n"_qs,
            fails(Failure::controlCharacter), fails(Failure::controlCharacter) },
        { "NUL in a comment", u"[Interface]\n# x"_qs + QChar(0) + u"\n"_qs, fails(Failure::controlCharacter),
            fails(Failure::controlCharacter) },
        { "escape in a value", u"[Interface]\nDNS = 1.1.1.1\x1b[2J\n"_qs, fails(Failure::controlCharacter),
            fails(Failure::controlCharacter) },
        { "DEL and a C1 character", u"[Interface]\nMTU = 1420\x7f\u0090\n"_qs,
            fails(Failure::controlCharacter), fails(Failure::controlCharacter) },
        { "a control character after a command wins", u"[Interface]\nPostUp = x\n# \x1b\n"_qs,
            fails(Failure::controlCharacter), fails(Failure::controlCharacter) },
        { "a control character after a private key wins", u"[Interface]\nPrivateKey = a\nDNS = \x7f\n"_qs,
            fails(Failure::controlCharacter), fails(Failure::controlCharacter) },
        { "tabs and every line break stay allowed", u"[Interface]\t\r\n\tDNS\t=\t1.1.1.1\v\f\u0085\u2028"_qs,
            ok, ok },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ConfigCheck::check(c.text, false), c.own) << c.what;
        EXPECT_EQ(ConfigCheck::check(c.text, true), c.service) << c.what;
    }
}

TEST(ConfigCheck, InsertsTheKeyAfterTheFirstInterfaceHeader)
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(i * 7 + 1);
    const QString keyLine = u"PrivateKey = "_qs + QString::fromLatin1(key.toBase64());

    const QString text = u"# note\n[interface] # the device\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = x\n"
                         "[Interface]\n"_qs;
    EXPECT_EQ(ConfigCheck::insertingKey(text, key),
        u"# note\n[interface] # the device\n"_qs + keyLine
            + u"\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = x\n[Interface]\n"_qs);

    // Every CRLF becomes two line feeds; the lines themselves stay as written.
    const auto completed = ConfigCheck::insertingKey(samples::serviceIssued(), key);
    ASSERT_TRUE(completed.has_value());
    QString expected = samples::serviceIssued().replace(u"\r\n"_qs, u"\n\n"_qs);
    expected.insert(expected.indexOf(u"[Interface]\n"_qs) + 12, keyLine + u'\n');
    EXPECT_EQ(*completed, expected);
}

TEST(ConfigCheck, KeyInsertionPassesScreeningFailuresOn)
{
    const QByteArray key(32, '\x11');
    EXPECT_EQ(ConfigCheck::insertingKey(samples::wireGuard(), key), std::unexpected(Failure::privateKey));
    EXPECT_EQ(
        ConfigCheck::insertingKey(u"[Interface]\nPostUp = x\n"_qs, key), std::unexpected(Failure::commands));
    EXPECT_EQ(
        ConfigCheck::insertingKey(u"[Peer]\nPublicKey = x\n"_qs, key), std::unexpected(Failure::noInterface));
}
