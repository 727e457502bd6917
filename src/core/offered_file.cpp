/*
 * Reads an offered file into text, all or nothing, and separately sorts offered text into
 * subscription links and profile text.
 */
#include "core/offered_file.h"

#include "formats/subscription_link.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

std::optional<QString> readOfferedText(QIODevice &device)
{
    // Pipes deliver in pieces: read until the end or one byte past the limit.
    QByteArray data;
    while (data.size() <= largestOfferedFile) {
        // At exactly the limit this still asks for one byte, which exposes an oversized input
        // without reading the rest.
        const QByteArray chunk = device.read(largestOfferedFile + 1 - data.size());
        if (chunk.isEmpty()) {
            // An empty chunk means the end or a failed read, so position and file error tell them
            // apart.
            if (!device.atEnd() && !device.isSequential()) return std::nullopt;
            if (auto *file = qobject_cast<QFileDevice *>(&device);
                file && file->error() != QFileDevice::NoError)
                return std::nullopt;
            break;
        }
        data += chunk;
    }
    if (data.size() > largestOfferedFile) return std::nullopt;
    // Stateless makes a character cut off at the end an error.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> readOfferedFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return readOfferedText(file);
}

QString offeredName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // ".conf" (dot at 0) and "home" (-1) stay whole.
    return dot > 0 ? name.first(dot) : name;
}

Offer Offer::read(const QString &offered)
{
    QString text = offered.trimmed();
    // Unwrapped first, so the inner link's scheme decides the kind.
    if (const auto link = SubscriptionLink::unwrapDeepLink(text)) text = *link;
    const bool subscription
        = text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"));
    return { std::move(text), subscription };
}
