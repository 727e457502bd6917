// A stop of a tunnel with the bound's worth of routes: every route's journal
// line is dropped in turn, newest first. Each drop should cost about the
// same whatever the count (an append), so the time per item stays flat from
// 128 to 1024 routes and the whole of 1024 stays far below a second.
#include "protocol/tunnel_protocol.h"
#include "tunneld/journal.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_JournalAddAndDropRoutes(benchmark::State &state)
{
    QTemporaryDir dir;
    Journal journal(dir.filePath(QStringLiteral("journal")));
    journal.load();
    const auto routes = int(state.range(0));
    for (auto _ : state) {
        std::vector<quint64> ids;
        for (int i = 0; i < routes; ++i) {
            Undo undo = Undo::command(QStringLiteral("/sbin/ip"),
                { "-4", "route", "delete", QStringLiteral("10.%1.%2.0/24").arg(i / 256).arg(i % 256), "dev",
                    "pelno0" });
            journal.add(undo);
            ids.push_back(undo.id);
        }
        for (auto id = ids.rbegin(); id != ids.rend(); ++id)
            journal.drop(*id);
    }
    state.SetItemsProcessed(state.iterations() * routes);
}
BENCHMARK(BM_JournalAddAndDropRoutes)
    ->Arg(128)
    ->Arg(TunnelProtocol::maxNetworks)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
