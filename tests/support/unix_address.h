#pragma once

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

// The address of the local socket at `path`, cut to what sun_path holds.
// Made before a fork: the child then needs no allocation to use it.
inline sockaddr_un unixAddress(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(),
        std::min<std::size_t>(std::size_t(native.size()), sizeof address.sun_path - 1));
    return address;
}
