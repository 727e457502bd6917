#include "core/model.h"
#include "platform/linux/file_keychain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

// The server list and a commit for a large record: 10 subscriptions of 2,000
// servers. Argument 1: every server has its configuration cached (the largest
// record); 0: none has (servers never connected to).

namespace {

constexpr int subscriptionCount = 10;
constexpr int serversPerSubscription = 2000;

QString configFor(int n)
{
    return QStringLiteral(
        "[Interface]\nAddress = 10.8.%1.%2/32\nDNS = 1.1.1.1\nJc = 4\nJmin = 40\nJmax = 70\n"
        "S1 = 0\nS2 = 0\nH1 = 1\nH2 = 2\nH3 = 3\nH4 = 4\n\n[Peer]\n"
        "PublicKey = 8QvYkY3V0Rzj0kQpG7k3w1wJ1q0n6mGv8k2b3Z4Q5mA=\n"
        "PresharedKey = Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyMDA=\n"
        "Endpoint = node%3.example.net:51820\nAllowedIPs = 0.0.0.0/0\nPersistentKeepalive = 25\n")
        .arg(n / 250)
        .arg(n % 250)
        .arg(n);
}

Saved largeRecord(bool withConfigs)
{
    static const char *const countries[] = { "de", "nl", "fi", "us", "gb", "fr", "se", "pl", "jp", "sg" };
    Saved record;
    for (int s = 0; s < subscriptionCount; ++s) {
        SubscriptionEntry entry;
        entry.id = QUuid::createUuid();
        entry.origin = QUrl(QStringLiteral("https://sub%1.example.net").arg(s));
        entry.token = QStringLiteral("token");
        entry.key = QByteArray(32, 'k');
        RemoteProfile profile;
        profile.subscription.title = QStringLiteral("Подписка %1").arg(s);
        profile.subscription.expires_at = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
        profile.subscription.update_interval = 3600;
        profile.servers.reserve(serversPerSubscription);
        for (int n = 0; n < serversPerSubscription; ++n)
            profile.servers.append({ QStringLiteral("node-%1").arg(n), QStringLiteral("Сервер %1").arg(n),
                QString::fromLatin1(countries[n % 10]),
                withConfigs ? std::optional(configFor(n)) : std::nullopt });
        entry.profile = std::move(profile);
        record.subscriptions.append(std::move(entry));
    }
    return record;
}

// Stores the record as a whole; returns once it is written and published.
std::expected<void, ClientError> commitWhole(Model &model, const Saved &record)
{
    return QCoro::waitFor(model.commit([record](Saved) { return std::optional(record); }));
}

struct Fixture {
    explicit Fixture(bool withConfigs)
        : record(largeRecord(withConfigs))
    {
        commitWhole(model, record);
    }
    QTemporaryDir folder;
    FileKeychain keychain { folder.filePath(QStringLiteral("pelno")) };
    Model model { keychain };
    Saved record;
};

Fixture &fixture(const benchmark::State &state)
{
    static Fixture withConfigs(true), withoutConfigs(false);
    return state.range(0) ? withConfigs : withoutConfigs;
}

// The same record with every text in a buffer of its own, as after a refresh.
Saved freshCopy(const Saved &record)
{
    const auto fresh = [](const QString &text) { return QString(text.constData(), text.size()); };
    Saved copy = record;
    for (SubscriptionEntry &entry : copy.subscriptions)
        for (NodeInfo &node : entry.profile->servers) {
            if (node.config) node.config = fresh(*node.config);
            if (node.country) node.country = fresh(*node.country);
        }
    return copy;
}

void groups(benchmark::State &state)
{
    Fixture &f = fixture(state);
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto list = f.model.groups();
        rows = list.last().items.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = double(rows * subscriptionCount);
}
BENCHMARK(groups)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The first list of a record none of whose rows was seen before.
void groupsOfNewRecord(benchmark::State &state)
{
    Fixture &f = fixture(state);
    for (auto _ : state) {
        state.PauseTiming();
        const Saved record = freshCopy(f.record);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.model.groups(record));
    }
}
BENCHMARK(groupsOfNewRecord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Selection normalising, encoding and the synced write to the file keychain,
// on the keychain's thread and back.
void commit(benchmark::State &state)
{
    Fixture &f = fixture(state);
    int i = 0;
    for (auto _ : state) {
        Saved next = f.record;
        next.hwid = QString::number(++i); // a real change every time
        if (!commitWhole(f.model, std::move(next))) state.SkipWithError("commit failed");
    }
    state.counters["bytes"] = double(f.record.encoded().size());
}
BENCHMARK(commit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The parts of a commit, to see where its time goes.
void encode(benchmark::State &state)
{
    const Saved &record = fixture(state).record;
    for (auto _ : state)
        benchmark::DoNotOptimize(record.encoded());
}
BENCHMARK(encode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void fileWrite(benchmark::State &state)
{
    Fixture &f = fixture(state);
    const QByteArray data = f.record.encoded();
    for (auto _ : state)
        if (!f.keychain.update(Vault::service, Vault::account, data).ok())
            state.SkipWithError("write failed");
}
BENCHMARK(fileWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
