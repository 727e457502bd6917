#pragma once

#include <QByteArray>
#include <QString>

// Names shared by the service and its clients; the protocol is described in PROTOCOL.md.
namespace TunnelProtocol {

inline constexpr int version = 1;
inline constexpr auto name = "pelno-tunneld";
inline constexpr qsizetype maxLineLength = 1024 * 1024;

inline const QByteArray statusMessage("\x02", 1);
inline const QByteArray logMessage("\x01", 1);
inline const QByteArray forgetMessage("forget");

} // namespace TunnelProtocol
