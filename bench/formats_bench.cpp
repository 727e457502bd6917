#include "against.h"
#include "core/failure_texts.h"
#include "formats/amnezia_key.h"
#include "formats/config_text.h"
#include "records/saved.h"
#include "support/amnezia_key_maker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <zlib.h>

// Reading 1 MiB of configuration text, and a key whose JSON inflates to
// about 1 MiB, each beside the least any reader of it must do, timed in turns
// with it: for the text, decode the UTF-8 and cut it at each line feed with
// indexOf; for the key, decode its Base64, inflate it and parse its JSON.
// vs_baseline is how many times longer ours took (goals: validated <= 3,
// protocol label <= 2, key <= 1.5).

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

// The least reading of configuration text: decode the UTF-8, cut the lines
// at each line feed.
void readLines(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = text.indexOf(u'\n', start)) >= 0; start = end + 1)
        lines.append(QStringView(text).sliced(start, end - start));
    lines.append(QStringView(text).sliced(start));
    benchmark::DoNotOptimize(lines);
}

// The least reading of a key: Base64 (URL alphabet), inflate, parse the JSON.
void readKey(const QString &key)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        key.sliced(6).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &payload = decoded.decoded;
    const auto *bytes = reinterpret_cast<const uchar *>(payload.constData());
    uLongf size = uLongf(bytes[0]) << 24 | uLongf(bytes[1]) << 16 | uLongf(bytes[2]) << 8 | bytes[3];
    QByteArray json(qsizetype(size), Qt::Uninitialized);
    uncompress(reinterpret_cast<Bytef *>(json.data()), &size, bytes + 4, uLong(payload.size() - 4));
    auto document = QJsonDocument::fromJson(json);
    benchmark::DoNotOptimize(document);
}

const QByteArray &config()
{
    static const QByteArray text = bigConfig(target);
    return text;
}

void BM_ConfigBaseline(benchmark::State &state)
{
    for (auto _ : state)
        readLines(config());
    state.SetBytesProcessed(state.iterations() * config().size());
}

void validate()
{
    auto direct = ConfigText::validated(QStringLiteral("big"), QString::fromUtf8(config()));
    benchmark::DoNotOptimize(direct);
}

void BM_DirectValidated(benchmark::State &state)
{
    if (!ConfigText::validated(QStringLiteral("big"), QString::fromUtf8(config())))
        state.SkipWithError("not accepted");
    measureAgainst(state, validate, [] { readLines(config()); });
    state.SetBytesProcessed(state.iterations() * config().size());
}

void label()
{
    auto label = ConfigText::protocolLabel(QString::fromUtf8(config()));
    benchmark::DoNotOptimize(label);
}

void BM_ProtocolLabel(benchmark::State &state)
{
    if (ConfigText::protocolLabel(QString::fromUtf8(config())) != QLatin1StringView("AmneziaWG 1.0"))
        state.SkipWithError("wrong label");
    measureAgainst(state, label, [] { readLines(config()); });
    state.SetBytesProcessed(state.iterations() * config().size());
}

const QByteArray &keyJSON()
{
    static const QByteArray json = bigKeyJSON();
    return json;
}

const QString &bigKey()
{
    static const QString key = keyFor(keyJSON());
    return key;
}

void BM_KeyBaseline(benchmark::State &state)
{
    state.counters["json_bytes"] = double(keyJSON().size());
    for (auto _ : state)
        readKey(bigKey());
    state.SetBytesProcessed(state.iterations() * keyJSON().size());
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

void importKey()
{
    auto profiles = AmneziaKey::profiles(bigKey(), QStringLiteral("big"));
    benchmark::DoNotOptimize(profiles);
}

void BM_DirectProfiles(benchmark::State &state)
{
    state.counters["key_bytes"] = double(bigKey().size());
    if (const auto profiles = AmneziaKey::profiles(bigKey(), QStringLiteral("big")); !profiles)
        state.SkipWithError(qPrintable(profileFailureText(profiles.error(), QStringLiteral("en"))));
    measureAgainst(state, importKey, [] { readKey(bigKey()); });
    state.SetBytesProcessed(state.iterations() * keyJSON().size());
}

} // namespace

BENCHMARK(BM_ConfigBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectValidated)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_ProtocolLabel)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_KeyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyJSONReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectProfiles)->Unit(benchmark::kMicrosecond)->UseManualTime();

BENCHMARK_MAIN();
