// The kill switch's own step on stop: taking its table away, as the service
// does it, beside the way it was done before (running nft with the same
// transaction). Rounds alternate; each puts the table in place and waits
// 100 ms first, as a stop follows a connect. Runs in a network namespace of
// its own (root only); nothing outside it changes.
#include "tunneld/command.h"
#include "tunneld/kill_switch.h"
#include "tunneld/tunnel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "kill_switch_bench needs root (a network namespace of its own)\n");
        return 2;
    }
    const TunnelSettings settings;
    const QByteArray table = KillSwitch::tableName;
    const QByteArray clear = "table " + table + "\ndelete table " + table + '\n';
    std::vector<double> ours, nft;
    for (int round = 0; round < 15; ++round) {
        for (const bool asBefore : { false, true }) {
            if (!QCoro::waitFor(KillSwitch::install(settings, true, false)).ok()) {
                std::fprintf(stderr, "the table could not be put in place\n");
                return 1;
            }
            QThread::msleep(100);
            QElapsedTimer clock;
            clock.start();
            const CommandResult removed = asBefore ? QCoro::waitFor(runCommand(settings.nft,
                                              { QStringLiteral("-f"), QStringLiteral("-") }, clear))
                                                   : QCoro::waitFor(KillSwitch::remove(settings));
            (asBefore ? nft : ours).push_back(clock.nsecsElapsed() / 1e6);
            if (!removed.ok()) {
                std::fprintf(stderr, "the table was not taken away\n");
                return 1;
            }
        }
    }
    std::printf("taking the kill switch away, ms (medians of %zu alternating rounds)\n", ours.size());
    std::printf("ours         median %6.2f, largest %6.2f\n", median(ours),
        *std::max_element(ours.begin(), ours.end()));
    std::printf(
        "nft -f -     median %6.2f, largest %6.2f\n", median(nft), *std::max_element(nft.begin(), nft.end()));
    // Only the request's own time: what the kernel does after it, and so the stop's whole
    // cost of the kill switch, shows in connect_bench.
    std::printf("ratio %.3f (the request alone; the stop's whole cost is connect_bench's)\n",
        median(ours) / median(nft));
    return 0;
}
