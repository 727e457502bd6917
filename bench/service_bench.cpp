#include "against.h"
#include "service/service_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {

// A configuration of about 1 KB as a service issues it: no private key.
QString serverConfig(int index)
{
    QString config = QStringLiteral("[Interface]\nAddress = 10.8.%1.%2/32\nDNS = 1.1.1.1, 1.0.0.1\n"
                                    "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 0\nS2 = 0\n"
                                    "H1 = 1\nH2 = 2\nH3 = 3\nH4 = 4\n\n[Peer]\n"
                                    "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                                    "PresharedKey = /UwcSPg38hW/D9Y3tcS1FOV0K1wuURMbS0sesJEP5ak=\n"
                                    "Endpoint = 203.0.113.%2:51820\nPersistentKeepalive = 25\nAllowedIPs = ")
                         .arg(index / 250)
                         .arg(index % 250 + 1);
    for (int net = 0; config.size() < 1000; ++net)
        config += QStringLiteral("10.%1.0.0/16, ").arg(net);
    config += QStringLiteral("0.0.0.0/1\n");
    return config;
}

QByteArray profileBody()
{
    QJsonArray servers;
    for (int i = 0; i < 2000; ++i)
        servers.append(QJsonObject { { "id", QString::number(i + 1) },
            { "name", QStringLiteral("Сервер %1").arg(i + 1) }, { "country", "nl" },
            { "config", serverConfig(i) } });
    const QJsonObject subscription { { "title", "Семья" }, { "expires_at", 1798761600 },
        { "update_interval", 3600 } };
    return QJsonDocument(QJsonObject { { "subscription", subscription }, { "servers", servers } })
        .toJson(QJsonDocument::Compact);
}

const QByteArray &body()
{
    static const QByteArray bytes = profileBody();
    return bytes;
}

void BM_JsonParse(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body()));
    state.SetBytesProcessed(state.iterations() * body().size());
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

// The whole reply read and checked, in turns with parsing its JSON alone
// (goal: vs_baseline <= 1.3).
void BM_ServiceReplyProfile(benchmark::State &state)
{
    if (!ServiceReply::profile(body())) {
        state.SkipWithError("the benchmark profile does not pass the checks");
        return;
    }
    measureAgainst(
        state, [] { benchmark::DoNotOptimize(ServiceReply::profile(body())); },
        [] { benchmark::DoNotOptimize(QJsonDocument::fromJson(body())); });
    state.SetBytesProcessed(state.iterations() * body().size());
}
BENCHMARK(BM_ServiceReplyProfile)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
