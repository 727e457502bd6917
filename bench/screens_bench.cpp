#include "ui/file_offer.h"
#include "ui/split_list.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// What the add sheet and the split-tunnel page do on the main thread or while
// the user waits: 10,000 pasted split entries, and reading a QR code from a
// photo-sized image.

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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
