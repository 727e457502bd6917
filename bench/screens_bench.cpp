#include "ui/file_offer.h"
#include "ui/server_rows.h"
#include "ui/split_list.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// What the add sheet, the split-tunnel page and the server list do on the main
// thread or while the user waits: 10,000 pasted split entries, reading a QR
// code from a photo-sized image, and the server list following the store.

namespace {

void pastedSplitList(benchmark::State &state)
{
    QStringList pasted;
    for (int i = 0; i < 10'000; ++i)
        pasted << QStringLiteral("Host%1.Example.net").arg(i);
    const QString text = pasted.join(u'\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitList::add({}, text));
}
BENCHMARK(pastedSplitList)->Unit(benchmark::kMillisecond);

void qrCodeInAPhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString code = dir.filePath(QStringLiteral("code.png"));
    QProcess qrencode;
    qrencode.start(QStringLiteral("qrencode"),
        { QStringLiteral("-s"), QStringLiteral("8"), QStringLiteral("-o"), code });
    qrencode.waitForStarted();
    qrencode.write(QByteArray(600, 'k'));
    qrencode.closeWriteChannel();
    qrencode.waitForFinished();
    // The code small in a 12-megapixel frame, as a phone takes it.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(200, 190, 180));
    QPainter(&photo).drawImage(1500, 1000, QImage(code));
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    photo.save(path, "JPEG", 85);
    for (auto _ : state) {
        const auto read = FileOffer::read(path);
        if (!read) state.SkipWithError("no code found");
    }
}
BENCHMARK(qrCodeInAPhoto)->Unit(benchmark::kMillisecond);

// Ten subscriptions of 2,000 servers, as rows of the server list sheet.
QList<ServerRows::Row> serverRows(int subscriptions)
{
    QList<ServerRows::Row> rows;
    for (int s = 0; s < subscriptions; ++s) {
        const QString group = QStringLiteral("group-%1").arg(s);
        rows.append({ ServerRows::Kind::Header, group, group });
        for (int n = 0; n < 2000; ++n) {
            const QString id = QStringLiteral("sub:%1:%2").arg(s).arg(n);
            rows.append({ ServerRows::Kind::Server, id, id, QStringLiteral("AWG"), QStringLiteral("🌐") });
        }
        rows.append({ ServerRows::Kind::Details, group, group });
    }
    return rows;
}

// A new subscription arriving first in the list, then going again: rows
// inserted and removed by key, the other 20,000 kept.
void serverListFollowsTheStore(benchmark::State &state)
{
    const QList<ServerRows::Row> before = serverRows(10);
    QList<ServerRows::Row> after = serverRows(11);
    after = after.mid(after.size() - 2002) + after.first(after.size() - 2002);
    ServerRows rows;
    rows.apply(before);
    for (auto _ : state) {
        rows.apply(after);
        rows.apply(before);
    }
}
BENCHMARK(serverListFollowsTheStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
