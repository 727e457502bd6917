#include "platform/linux/tunneld_vpn_activation.h"
#include "platform/linux/tunneld_vpn_preferences.h"
#include "platform/linux/tunneld_vpn_replies.h"
#include "platform/linux/tunneld_vpn_session.h"
#include "platform/linux/vpn_platform.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace VpnPlatform {

QString defaultSocketPath()
{
    const QString configured = qEnvironmentVariable("PELNO_TUNNELD_SOCKET");
    return configured.isEmpty() ? QStringLiteral("/run/pelno/tunneld.sock") : configured;
}

Settings defaultSettings()
{
    Settings settings;
    settings.socketPath = defaultSocketPath();
    return settings;
}

ExtensionActivation::Presence presenceAt(const QString &socketPath)
{
    using Presence = ExtensionActivation::Presence;
    if (!QFileInfo::exists(socketPath)) return Presence::absent;
    if (TunneldVpn::deniedGroup(socketPath)) return Presence::notPermitted;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path)) return Presence::notListening;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return Presence::reachable; // nothing learned; the connect attempt will tell
    // Non-blocking: a listener with a full queue answers EAGAIN at once, and is there.
    const int result = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int error = errno;
    ::close(probe);
    if (result == 0 || error == EAGAIN || error == EINPROGRESS) return Presence::reachable;
    if (error == EACCES || error == EPERM) return Presence::notPermitted;
    return Presence::notListening;
}

Objects make(Settings settings)
{
    const auto session = std::make_shared<TunneldVpn::Session>(std::move(settings));
    return { TunneldVpn::preferencesOver(session), TunneldVpn::activationOver(session) };
}

} // namespace VpnPlatform
