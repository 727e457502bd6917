#include "core/failure_texts.h"
#include "formats/config_text.h"
#include "samples.h"

#include <gtest/gtest.h>

namespace {

class Validated : public testing::Test {
protected:
    // What the user reads when validated() refuses, or "" on success.
    static QString message(const QString &config, const QString &language = QStringLiteral("ru"))
    {
        const auto direct = ConfigText::validated(QStringLiteral("Дом"), config);
        return direct ? QString() : profileFailureText(direct.error(), language);
    }
};

const QString commandsText
    = QStringLiteral("Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются.");
const QString keysText = QStringLiteral("Проверьте PrivateKey и PublicKey в конфиге.");
const QString controlText = QStringLiteral(
    "В конфиге есть управляющие символы (например, нулевой байт), такой конфиг не поддерживается.");
QString missing(const char *field)
{
    return QStringLiteral("В конфиге отсутствует поле ") + QLatin1StringView(field);
}

QString replaced(QString text, const QString &from, const QString &to)
{
    return text.replace(from, to);
}

QString withLine(const QString &config, const QString &line)
{
    return config + line + u'\n';
}

} // namespace

TEST_F(Validated, AcceptsRealConfigurationsUnchanged)
{
    const QString configs[] = {
        samples::wireGuard(),
        samples::amnezia10(),
        samples::amnezia15(),
        samples::amnezia20(),
        replaced(samples::wireGuard(), u"\n"_qs, u"\r\n"_qs),
        // Comments after values are cut off before the key is read.
        replaced(samples::wireGuard(), samples::clientKey, samples::clientKey + u"   # laptop"_qs),
        u"[INTERFACE]\nprivatekey=%1\naddress=10.0.0.2/32\n[PEER]\npublickey=%2\nendpoint=h:1\nallowedips=::/0"_qs
            .arg(samples::clientKey, samples::serverKey),
    };
    for (const QString &config : configs) {
        const auto direct = ConfigText::validated(QStringLiteral("Дом"), config);
        ASSERT_TRUE(direct.has_value()) << qPrintable(config) << qPrintable(message(config));
        EXPECT_EQ(direct->name, QStringLiteral("Дом"));
        EXPECT_EQ(direct->config, config);
        EXPECT_FALSE(direct->id.isNull());
    }
    EXPECT_NE(ConfigText::validated(u"a"_qs, samples::wireGuard())->id,
        ConfigText::validated(u"a"_qs, samples::wireGuard())->id);
}

TEST_F(Validated, RefusesBadAmneziaParametersNamingThemInBothLanguages)
{
    struct Case {
        QString config;
        QString russian;
        QString english;
    };
    const Case cases[] = {
        // 148 + 23 == 92 + 79: initiation and response the same size.
        { replaced(samples::amnezia10(), u"S2 = 101"_qs, u"S2 = 79"_qs),
            u"Из-за параметра AmneziaWG S2 пакеты двух видов получаются одного размера."_qs,
            u"AmneziaWG parameter S2 makes two kinds of packets the same size."_qs },
        { replaced(samples::amnezia10(), u"Jc = 4"_qs, u"Jc = -4"_qs),
            u"Параметр AmneziaWG Jc — не число."_qs, u"AmneziaWG parameter Jc is not a number."_qs },
        { replaced(samples::amnezia10(), u"Jmax = 70"_qs, u"Jmax = 1281"_qs),
            u"Параметр AmneziaWG Jmax вне допустимых пределов."_qs,
            u"AmneziaWG parameter Jmax is out of range."_qs },
        { replaced(samples::amnezia10(), u"Jmin = 40"_qs, u"Jmin = 80"_qs),
            u"Параметр AmneziaWG Jmin больше Jmax."_qs,
            u"AmneziaWG parameter Jmin is greater than Jmax."_qs },
        { replaced(samples::amnezia10(), u"H3 = 1924735465"_qs, u"H3 = 1412341234"_qs),
            u"Параметр AmneziaWG H3 совпадает с типом другого сообщения."_qs,
            u"AmneziaWG parameter H3 equals the type of another message."_qs },
        { replaced(samples::amnezia20(), u"H4 = 1769581055-1869581055"_qs, u"H4 = 1-10"_qs),
            u"Параметр AmneziaWG H4 совпадает с типом другого сообщения."_qs,
            u"AmneziaWG parameter H4 equals the type of another message."_qs },
        { replaced(samples::amnezia20(), u"H2 = 1246894907-1246895000"_qs, u"H2 = 471800690-471800700"_qs),
            u"Диапазон параметра AmneziaWG H2 пересекается с другим диапазоном H."_qs,
            u"The range of AmneziaWG parameter H2 overlaps another H range."_qs },
        { replaced(samples::amnezia15(), u"0a47ba8ba2ed00>"_qs, u"0a47ba8ba2ed0>"_qs),
            u"Параметр AmneziaWG I1: теги пакета не разбираются."_qs,
            u"AmneziaWG parameter I1: the packet's tags cannot be read."_qs },
        { samples::amnezia15().replace(u"[Peer]"_qs, u"I5 = <r 65000><r 600>\n[Peer]"_qs),
            u"Параметр AmneziaWG I5 задаёт слишком большой пакет."_qs,
            u"AmneziaWG parameter I5 makes a packet too large."_qs },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(message(c.config, u"ru"_qs), c.russian) << qPrintable(c.config);
        EXPECT_EQ(message(c.config, u"en"_qs), c.english) << qPrintable(c.config);
    }

    // Parameters count in [Interface] only; elsewhere they are not AmneziaWG's.
    EXPECT_EQ(message(withLine(samples::wireGuard(), u"Jc = 1000"_qs)), QString());
    EXPECT_EQ(message(withLine(samples::wireGuard(), u"[Interface]\nJc = 1000"_qs)),
        u"Параметр AmneziaWG Jc вне допустимых пределов."_qs);
}

TEST_F(Validated, RefusesWithTheFirstFailingCheck)
{
    const QString wg = samples::wireGuard();
    const QString key = samples::clientKey;
    const std::pair<QString, QString> cases[] = {
        { withLine(wg, u"PostUp = iptables -A FORWARD -j ACCEPT"_qs), commandsText },
        // Commands are refused before anything else is looked at.
        { u"PreDown\n"_qs, commandsText },
        // So is text a shell would read otherwise: a NUL vanishes there, leaving "PostUp".
        { withLine(wg, u"Post"_qs + QChar(0) + u"Up = touch /tmp/x"_qs), controlText },
        { withLine(wg, u"# \x1b]0;title\x07"_qs), controlText },
        // Even when it comes after a command.
        { withLine(wg, u"PostUp = x\n# \u009b"_qs), controlText },
        { replaced(wg, key, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="_qs), keysText },
        { replaced(wg, key, u"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw=="_qs), keysText }, // 31 bytes
        { replaced(wg, key, u"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh"_qs), keysText }, // 33 bytes
        { replaced(wg, key, key.chopped(1)), keysText }, // no padding
        { replaced(wg, key, key.left(10) + u' ' + key.mid(11)), keysText }, // space inside
        { replaced(wg, key, QString(key).replace(u'+', u'-')), keysText }, // url alphabet
        { replaced(wg, u"PrivateKey = "_qs + key + u'\n', u""_qs), keysText }, // missing
        { replaced(wg, samples::serverKey, u"short"_qs), keysText }, // public key
        // A header with spaces inside its brackets is another section.
        { replaced(wg, u"[Interface]"_qs, u"[ Interface ]"_qs), keysText },
        { replaced(wg, u"Address = 10.8.0.2/32, fd42:42:42::2/128\n"_qs, u""_qs),
            missing("[interface]address") },
        { replaced(wg, u"Endpoint = vpn.example.net:51820"_qs, u"Endpoint ="_qs), missing("[peer]endpoint") },
        { replaced(wg, u"Endpoint = vpn.example.net:51820"_qs, u"Endpoint =   "_qs),
            missing("[peer]endpoint") },
        { replaced(wg, u"Endpoint = vpn.example.net:51820"_qs, u"Endpoint = # later"_qs),
            missing("[peer]endpoint") },
        { replaced(wg, u"AllowedIPs = 0.0.0.0/0, ::/0\n"_qs, u""_qs), missing("[peer]allowedips") },
        // Only the last peer counts.
        { withLine(wg, u"[Peer]\nPublicKey = AAAA"_qs), keysText },
    };
    for (const auto &[config, expected] : cases)
        EXPECT_EQ(message(config), expected) << qPrintable(config);
}

TEST_F(Validated, TheLastPeerAloneCanMakeItUsable)
{
    // Fields of an earlier peer are replaced, not merged: a complete last peer suffices.
    const QString config = u"[Interface]\nPrivateKey = %1\nAddress = 10.0.0.2/32\n"
                           "[Peer]\nPublicKey = broken\n"
                           "[Peer]\nPublicKey = %2\nEndpoint = a:1\nAllowedIPs = 0.0.0.0/0\n"_qs.arg(
                               samples::clientKey, samples::serverKey);
    EXPECT_EQ(message(config), QString());
}

TEST_F(Validated, MessagesFollowTheLanguageGiven)
{
    EXPECT_EQ(
        message(replaced(samples::wireGuard(), u"Endpoint = vpn.example.net:51820"_qs, u""_qs), u"en"_qs),
        u"The configuration lacks the field [peer]endpoint"_qs);
    EXPECT_EQ(message(withLine(samples::wireGuard(), u"Post"_qs + QChar(0) + u"Up = x"_qs), u"en"_qs),
        u"The configuration contains control characters (such as a NUL byte); such a configuration is not supported."_qs);
}

TEST(ProtocolLabel, NamesTheNewestParametersPresent)
{
    const QString wg = samples::wireGuard();
    const std::pair<std::optional<QString>, const char *> cases[] = {
        { std::nullopt, "AmneziaWG" },
        { u""_qs, "WireGuard" },
        { wg, "WireGuard" },
        { samples::amnezia10(), "AmneziaWG 1.0" },
        { samples::amnezia15(), "AmneziaWG 1.5" },
        { samples::amnezia20(), "AmneziaWG 2.0" },
        { replaced(samples::amnezia20(), u"\n"_qs, u"\r\n"_qs), "AmneziaWG 2.0" },
        { withLine(wg, u"Jc = 4"_qs), "AmneziaWG 1.0" },
        { withLine(wg, u"H3 = 5"_qs), "AmneziaWG 1.0" },
        { withLine(wg, u"JMAX=9"_qs), "AmneziaWG 1.0" },
        { withLine(wg, u"Jc = 4\ni3 = <r 10>"_qs), "AmneziaWG 1.5" },
        { withLine(wg, u"H1 = 100-200"_qs), "AmneziaWG 2.0" },
        { withLine(wg, u"S3 = 0"_qs), "WireGuard" },
        { withLine(wg, u"Jc = 1\nS4 = -0"_qs), "AmneziaWG 1.0" },
        { withLine(wg, u"S4 = +7"_qs), "AmneziaWG 2.0" },
        { withLine(wg, u"S3 = 7x"_qs), "WireGuard" },
        { withLine(wg, u"S3 = 99999999999999999999"_qs), "WireGuard" },
        { withLine(wg, u"DisableCookies = off"_qs), "WireGuard" },
        { withLine(wg, u"DisableCookies = (OFF)"_qs), "WireGuard" },
        { withLine(wg, u"RekeyTimeout = 0\nRandomTrailers = False"_qs), "WireGuard" },
        { withLine(wg, u"DisableCookies = on"_qs), "AmneziaWG 3+" },
        { withLine(samples::amnezia20(), u"HeaderProtectionKey = abc"_qs), "AmneziaWG 3+" },
        // A later non-empty value replaces an earlier one; empty ones count as absent.
        { withLine(wg, u"DisableCookies = on\nDisableCookies = off"_qs), "WireGuard" },
        { withLine(wg, u"I1 ="_qs), "WireGuard" },
        // Section headers play no part; comments hide keys.
        { u"[Peer]\nJc = 4\n"_qs, "AmneziaWG 1.0" },
        { withLine(wg, u"# Jc = 4\nDNS = 1.1.1.1 # H1 = 1-2"_qs), "WireGuard" },
    };
    for (const auto &[config, label] : cases)
        EXPECT_EQ(ConfigText::protocolLabel(config), QLatin1StringView(label))
            << qPrintable(config.value_or(u"(none)"_qs));
}
