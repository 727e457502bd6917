#pragma once

// Builds AmneziaVPN sharing keys the way the AmneziaVPN application writes
// them, for tests and benchmarks: the inflated length, big-endian, then
// zlib's stream, in base64url after "vpn://".
#include <QByteArray>
#include <QString>
#include <zlib.h>

// `declared` replaces the true inflated length, to make damaged keys.
inline QByteArray compressedKeyPayload(const QByteArray &data, qint64 declared = -1)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray stream(qsizetype(size), Qt::Uninitialized);
    if (compress(reinterpret_cast<Bytef *>(stream.data()), &size,
            reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()))
        != Z_OK)
        return {};
    stream.truncate(qsizetype(size));
    const quint32 length = quint32(declared < 0 ? data.size() : declared);
    QByteArray payload;
    for (int shift = 24; shift >= 0; shift -= 8)
        payload.append(char((length >> shift) & 0xFF));
    return payload + stream;
}

inline QString vpnKeyText(const QByteArray &payload,
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
{
    return QStringLiteral("vpn://") + QString::fromLatin1(payload.toBase64(options));
}
