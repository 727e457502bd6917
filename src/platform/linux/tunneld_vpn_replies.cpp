#include "platform/linux/tunneld_vpn_replies.h"

#include "platform/linux/vpn_platform.h"
#include "protocol/tunnel_protocol.h"
#include "text/localized.h"

#include <QFile>
#include <QFileInfo>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TunneldVpn {

using namespace TunnelProtocol;

// The group whose members may use the socket, when this account may not:
// the service lets in root and one group only.
std::optional<QString> deniedGroup(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    if (access(path.constData(), W_OK) == 0 || errno != EACCES) return std::nullopt;
    struct stat info { };
    if (stat(path.constData(), &info) == 0)
        if (const struct group *entry = getgrgid(info.st_gid); entry && info.st_gid != 0)
            return QString::fromLocal8Bit(entry->gr_name);
    return QStringLiteral("pelno");
}

SystemError unreachableError(const QString &socketPath)
{
    if (const auto group = deniedGroup(socketPath)) {
        // clang-format off
        const QString text = localized("Нет доступа к службе туннеля pelno-tunneld: попросите администратора добавить вас в группу %@.", *group);
        // clang-format on
        return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::notPermitted, text);
    }
    // No socket: not installed or not started; the user is told how to start it.
    if (!QFileInfo::exists(socketPath))
        return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::unreachable,
            // clang-format off
            localized("Служба туннеля pelno-tunneld не установлена или не запущена. Запустите её командой «sudo systemctl enable --now pelno-tunneld»."));
    // clang-format on
    return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::unreachable,
        localized("Служба туннеля pelno-tunneld недоступна."));
}

SystemError noReplyError()
{
    return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::noReply,
        localized("Служба туннеля pelno-tunneld не ответила."));
}

// An error object of the service, or a stand-in when the reply holds none.
SystemError serviceError(const QJsonObject &reply)
{
    const QJsonObject error = reply.value(Member::error).toObject();
    if (error.isEmpty()) return noReplyError();
    return SystemError(error.value(Member::domain).toString(), error.value(Member::code).toInteger(),
        error.value(Member::description).toString());
}

// The reply when it says ok; throws otherwise.
QJsonObject okReply(const std::optional<QJsonObject> &reply)
{
    if (!reply) throw noReplyError();
    if (!reply->value(Member::ok).toBool()) throw serviceError(*reply);
    return *reply;
}

} // namespace TunneldVpn
