// Resolving a long split-tunnel list: every source answers after 150 ms, so
// a resolution that asks everything at once should take about that long,
// far from the sum of all its lookups. The public services speak HTTP/2 and
// take all requests on one connection; an HTTP/1.1 service is measured too,
// where the client opens only a few connections per host and most queries
// wait for one. names_lost must be 0.
#include "support/doh_http2_server.h"
#include "support/doh_server.h"
#include "tunnel/resolution.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QUrlQuery>
#include <benchmark/benchmark.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto kAnswerDelay = 150ms;
constexpr int kLookupsPerName = 6; // the name and its twin, each from three sources

QByteArray answerFor(const QString &name)
{
    return DohStandIn::json(name, { { 5, "edge.example.net." }, { 1, "192.0.2.1" } });
}

Tuning::Sources sourcesWith(QList<QUrl> endpoints)
{
    Tuning::Sources s;
    s.systemResolver = [](const QString &) {
        std::this_thread::sleep_for(kAnswerDelay);
        return QStringList { QStringLiteral("192.0.2.2") };
    };
    s.endpoints = std::move(endpoints);
    return s;
}

struct Http2StandIns {
    static TestHttp2Server::Answer answer(const std::string &path)
    {
        const QUrl url(QString::fromStdString("https://x" + path));
        return { 200, "application/dns-json",
            answerFor(QUrlQuery(url).queryItemValue(QStringLiteral("name"))).toStdString() };
    }
    TestHttp2Server cloudflare { answer, kAnswerDelay };
    TestHttp2Server google { answer, kAnswerDelay };
    Tuning::Sources sources() const
    {
        return sourcesWith(
            { cloudflare.url(QStringLiteral("/dns-query")), google.url(QStringLiteral("/resolve")) });
    }
};

struct Http1StandIns {
    DohStandIn cloudflare;
    DohStandIn google;
    Http1StandIns()
    {
        for (DohStandIn *service : { &cloudflare, &google }) {
            service->answerEveryOther(
                200, answerFor(QStringLiteral("any")), QStringLiteral("application/dns-json"));
            service->server().setDelay(kAnswerDelay);
        }
    }
    Tuning::Sources sources() const
    {
        return sourcesWith({ cloudflare.endpoint(QStringLiteral("/dns-query")),
            google.endpoint(QStringLiteral("/resolve")) });
    }
};

QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("host%1.example.com").arg(i));
    return list;
}

template<typename StandIns> void BM_Resolve(benchmark::State &state)
{
    static StandIns standIns;
    const int count = int(state.range(0));
    const QStringList list = names(count);
    const Tuning::Sources sources = standIns.sources();
    qint64 complete = 0;
    for (auto _ : state) {
        const auto resolved = QCoro::waitFor(Tuning::resolve(list, sources));
        complete = 0;
        for (const QStringList &addresses : resolved)
            if (addresses.size() == 2) ++complete;
    }
    // Names that got answers from every kind of source; a name short of one
    // lost a lookup, which is a failure whatever the time.
    state.counters["names_complete"] = double(complete);
    state.counters["names_lost"] = double(count - complete);
    state.counters["sequential_sum_ms"] = double(count * kLookupsPerName * kAnswerDelay.count());
}

} // namespace

BENCHMARK(BM_Resolve<Http2StandIns>)
    ->Name("Resolve/http2")
    ->Arg(1)
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Resolve<Http1StandIns>)
    ->Name("Resolve/http1")
    ->Arg(1)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
