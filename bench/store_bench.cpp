#include "async/serial_worker.h"
#include "core/model.h"
#include "platform/linux/file_keychain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <qcoro/qcorotask.h>
#include <string>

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
    Model model { keychain, Clock::system(), InterfaceLanguage::application() };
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

// Under the lock every program shares: the stored record read (the bytes
// compared, not decoded, when they are the ones last written), selection
// normalising, encoding and the synced write to the file keychain, on the
// keychain's thread and back, and the read after the folder's notice.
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

// The commit as it was before programs shared the store, the baseline of the
// one above: the change applied to the published record, encoded and written
// on a worker thread, the result compared with the published record; no lock,
// no read.
void commitUnshared(benchmark::State &state)
{
    Fixture &f = fixture(state);
    SerialWorker worker;
    const Vault vault(f.keychain);
    Saved published = f.record;
    int i = 0;
    for (auto _ : state) {
        Saved next = published;
        next.hwid = QString::number(++i);
        const auto job = [vault, next] { return vault.write(next); };
        if (!QCoro::waitFor(worker.run(job))) state.SkipWithError("write failed");
        if (published != next) published = std::move(next);
    }
}
BENCHMARK(commitUnshared)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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

// Prints each result as usual and, at the end, each commit beside its baseline.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char *arg : { "1", "0" }) {
            const std::string locked = std::string("commit/") + arg;
            const std::string baseline = std::string("commitUnshared/") + arg;
            if (!times_.contains(locked) || !times_.contains(baseline)) continue;
            std::printf("%s: %.2f ms, %s (baseline): %.2f ms, ratio %.2f (target <= 1.20)\n", locked.c_str(),
                times_[locked], baseline.c_str(), times_[baseline], times_[locked] / times_[baseline]);
        }
    }

private:
    std::map<std::string, double> times_;
};

qint64 monotonicNanoseconds()
{
    // steady_clock is CLOCK_MONOTONIC, one clock for every process of the machine.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The other program: a store on the same folder that commits a change for each
// number it reads on standard input and answers with the time it was stored.
int writer(const QString &folder)
{
    FileKeychain keychain(folder);
    Model model(keychain, Clock::system(), InterfaceLanguage::application());
    QCoro::waitFor(model.settled());
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString mark = QString::fromStdString(line);
        const auto stored = QCoro::waitFor(model.commit([mark](Saved record) -> std::optional<Saved> {
            record.hwid = mark;
            return record;
        }));
        std::cout << (stored ? monotonicNanoseconds() : 0) << std::endl;
    }
    return 0;
}

// From a change stored by another program to this program publishing it, for
// the largest record: the median of 20.
void followingDelay(const char *program)
{
    constexpr int rounds = 20;
    QTemporaryDir folder;
    FileKeychain keychain(folder.filePath(QStringLiteral("pelno")));
    Model model(keychain, Clock::system(), InterfaceLanguage::application());
    commitWhole(model, largeRecord(true));

    QProcess other;
    other.start(QString::fromLocal8Bit(program), { QStringLiteral("--writer"), keychain.folder() });
    if (!other.waitForStarted()) {
        std::printf("following: the writer did not start\n");
        return;
    }
    qint64 published = 0;
    QString awaited;
    QObject::connect(&model, &Model::savedChanged, [&] {
        if (model.saved().hwid == awaited) published = monotonicNanoseconds();
    });
    std::vector<double> delays;
    for (int i = 1; i <= rounds; ++i) {
        awaited = QStringLiteral("mark-%1").arg(i);
        published = 0;
        other.write((awaited + u'\n').toUtf8());
        QDeadlineTimer deadline(30000);
        while ((published == 0 || !other.canReadLine()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            other.waitForReadyRead(1);
        }
        const qint64 stored = other.readLine().trimmed().toLongLong();
        if (published == 0 || stored == 0) {
            std::printf("following: round %d never arrived\n", i);
            break;
        }
        delays.push_back(double(published - stored) / 1e6);
    }
    other.closeWriteChannel();
    other.waitForFinished();
    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    std::printf("change-to-window delay in another program (file keychain, %lld bytes): median %.1f ms, "
                "longest %.1f ms over %zu (target <= 1000 ms)\n",
        qint64(model.saved().encoded().size()), delays[delays.size() / 2], delays.back(), delays.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--writer") return writer(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    followingDelay(argv[0]);
    return 0;
}
