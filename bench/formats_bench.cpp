#include "records/saved.h"
#include "formats/config_lines.h"
#include "formats/config_text.h"
#include "support/amnezia_key_maker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

// Reading 1 MiB of configuration text, and a key whose JSON inflates to
// about 1 MiB, beside the least any reader does: decode the UTF-8 and cut
// it into lines.

namespace {

constexpr qsizetype target = 1'048'576;

// A large but plausible AmneziaWG configuration: many peers with long
// address lists and comments.
QByteArray bigConfig(qsizetype size)
{
    QByteArray text = "[Interface]\n"
                      "PrivateKey = BRAbJjE8R1JdaHN+iZSfqrXAy9bh7PcCDRgjLjlET1o=\n"
                      "Address = 10.8.1.2/32\nDNS = 1.1.1.1, 1.0.0.1\n"
                      "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 23\nS2 = 101\n"
                      "H1 = 1412341234\nH2 = 3434523446\nH3 = 1924735465\nH4 = 1283429013\n";
    for (int peer = 0; text.size() < size - 400; ++peer) {
        text += "\n# relay " + QByteArray::number(peer)
            + "\n[Peer]\n"
              "PublicKey = KjVAS1ZhbHeCjZijrrnEz9rl8PsGERwnMj1IU15pdH8=\n"
              "PresharedKey = T1plcHuGkZynsr3I097p9P8KFSArNkFMV2JteIOOmaQ=\n"
              "Endpoint = relay"
            + QByteArray::number(peer) + ".example.net:51820\n";
        text += "AllowedIPs = ";
        for (int net = 0; net < 12; ++net)
            text += "10." + QByteArray::number(peer % 250) + '.' + QByteArray::number(net * 16) + ".0/20, ";
        text += "fd00::/8\nPersistentKeepalive = 25\n";
    }
    return text;
}

QByteArray keyJSON(qsizetype configSize)
{
    const QString config = QString::fromUtf8(bigConfig(configSize))
                               .replace(QStringLiteral("DNS = 1.1.1.1, 1.0.0.1"),
                                   QStringLiteral("DNS = $PRIMARY_DNS, $SECONDARY_DNS"));
    const QJsonObject record { { QStringLiteral("config"), config },
        { QStringLiteral("mtu"), QStringLiteral("1376") } };
    const QJsonObject top { { QStringLiteral("description"), QStringLiteral("Frankfurt") },
        { QStringLiteral("containers"),
            QJsonArray { QJsonObject { { QStringLiteral("container"), QStringLiteral("amnezia-awg") },
                { QStringLiteral("awg"), QJsonObject { { QStringLiteral("last_config"), record } } } } } } };
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// As close to the largest inflated size a key may have as the escapes allow.
QByteArray bigKeyJSON()
{
    qsizetype configSize = target;
    QByteArray json = keyJSON(configSize);
    while (json.size() > target) {
        configSize -= json.size() - target + 512;
        json = keyJSON(configSize);
    }
    return json;
}

QString keyFor(const QByteArray &json)
{
    return vpnKeyText(compressedKeyPayload(json), QByteArray::Base64UrlEncoding);
}

void baseline(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        const QString text = QString::fromUtf8(bytes);
        auto lines = ConfigLines::splitLines(text);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

const QByteArray &config()
{
    static const QByteArray text = bigConfig(target);
    return text;
}

void BM_ConfigBaseline(benchmark::State &state)
{
    baseline(state, config());
}

void BM_DirectValidated(benchmark::State &state)
{
    for (auto _ : state) {
        auto direct = Direct::validated(QStringLiteral("big"), QString::fromUtf8(config()));
        if (!direct) state.SkipWithError("not accepted");
        benchmark::DoNotOptimize(direct);
    }
    state.SetBytesProcessed(state.iterations() * config().size());
}

void BM_ProtocolLabel(benchmark::State &state)
{
    for (auto _ : state) {
        auto label = ConfigText::protocolLabel(QString::fromUtf8(config()));
        if (label != QLatin1StringView("AmneziaWG 1.0")) state.SkipWithError("wrong label");
        benchmark::DoNotOptimize(label);
    }
    state.SetBytesProcessed(state.iterations() * config().size());
}

const QByteArray &keyJSON()
{
    static const QByteArray json = bigKeyJSON();
    return json;
}

void BM_KeyBaseline(benchmark::State &state)
{
    state.counters["json_bytes"] = double(keyJSON().size());
    baseline(state, keyJSON());
}

// Qt's JSON reader alone on the same document, for what the rest costs.
void BM_KeyJSONReader(benchmark::State &state)
{
    for (auto _ : state) {
        auto document = QJsonDocument::fromJson(keyJSON());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * keyJSON().size());
}

void BM_DirectProfiles(benchmark::State &state)
{
    const QByteArray key = keyFor(keyJSON()).toUtf8();
    state.counters["key_bytes"] = double(key.size());
    for (auto _ : state) {
        auto profiles = Direct::profiles(QString::fromUtf8(key), QStringLiteral("big"));
        if (!profiles) state.SkipWithError(qPrintable(profiles.error().message));
        benchmark::DoNotOptimize(profiles);
    }
    state.SetBytesProcessed(state.iterations() * keyJSON().size());
}

} // namespace

BENCHMARK(BM_ConfigBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectValidated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProtocolLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyJSONReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectProfiles)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
