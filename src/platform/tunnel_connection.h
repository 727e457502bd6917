#pragma once

#include "records/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace TunnelState {
Q_NAMESPACE
// A tunnel's status as the system's VPN status numbers it; the screens bind it
// as Tunnel.Status. The service's protocol names it with words of its own
// (tunnelStatus in platform/linux/tunnel_client.h reads them).
enum class Status {
    Invalid = 0,
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};
Q_ENUM_NS(Status)
} // namespace TunnelState
using TunnelStatus = TunnelState::Status;

// Why the application stops a tunnel. A stop for silence is remembered by the
// tunnel as its last disconnect error, so every program sees why it went down.
enum class StopReason {
    asked, // the user, or the application on their behalf
    unanswered, // the server did not answer
};

// The live state of one saved tunnel entry and the commands sent to its tunnel.
// Lives on the main thread; statusChanged() is emitted there, after status() has
// taken its new value.
class TunnelConnection : public QObject {
    Q_OBJECT
public:
    // Absent data means the tunnel sent no reply body. Called at most once, on
    // any thread, possibly never.
    using ReplyHandler = std::function<void(std::optional<QByteArray> data)>;

    using QObject::QObject;

    virtual TunnelStatus status() const = 0;
    // When the tunnel last came up; absent while it is not up.
    virtual std::optional<QDateTime> connectedDate() const = 0;
    // The tunnel is not up but its kill switch still holds: nothing leaves the
    // machine until a stop lifts it. Changes come with statusChanged().
    virtual bool holdsKillSwitch() const { return false; }

    // Throws SystemError when the tunnel cannot be started.
    virtual QCoro::Task<> start(QVariantMap options) = 0;
    // Asks the tunnel to stop; whether and when it does shows in status().
    virtual void stop(StopReason reason) = 0;
    // Why the tunnel last went down; absent when it stopped without an error.
    // Throws SystemError when nobody can be asked.
    virtual QCoro::Task<std::optional<SystemError>> lastDisconnectError() = 0;

    // Whether this connection carries messages to the tunnel's provider.
    virtual bool isProviderSession() const = 0;
    // Returns the failure of the send itself; a null handler asks for no reply.
    virtual std::optional<SystemError> sendProviderMessage(const QByteArray &message, ReplyHandler handler)
        = 0;

signals:
    void statusChanged();
    // The machine's networks changed while this tunnel ran (a link went down
    // or up, a default route came or went), as the tunnel itself saw it.
    void networksChanged();
};
