#include "platform/linux/tunneld_vpn_activation.h"

#include "async/detach.h"
#include "platform/linux/tunneld_vpn_replies.h"
#include "protocol/tunnel_protocol.h"
#include "text/localized.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace TunneldVpn {

using namespace TunnelProtocol;

namespace {

// Activation on Linux: the service is installed with the package and runs on
// its own; what is asked is whether it is there, running and serving this user.
// Codes are those of the activation domain.
constexpr qint64 activationUnknown = ExtensionActivation::unknown;
constexpr qint64 activationNotFound = ExtensionActivation::extensionNotFound;
constexpr qint64 activationValidationFailed = 9;
constexpr qint64 activationForbidden = ExtensionActivation::forbiddenBySystemPolicy;

QCoro::Task<> checkService(VpnPlatform::Settings settings, std::shared_ptr<ActivationRequest> request)
{
    // Always from the event loop, never inside submit().
    const auto answer = [request](std::optional<SystemError> failure) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [request, failure] {
                const auto delegate = request->delegate.lock();
                if (!delegate) return;
                if (failure)
                    delegate->failed(*request, *failure);
                else
                    delegate->finished(*request, ActivationDelegate::Result::completed);
            },
            Qt::QueuedConnection);
    };
    const auto failure = [](qint64 code, const QString &text) {
        return SystemError(QLatin1String(ExtensionActivation::errorDomain), code, text);
    };
    const QString path = settings.socketPath;
    if (!QFileInfo::exists(path)) {
        // clang-format off
        answer(failure(activationNotFound,
            localized("служба туннеля pelno-tunneld не установлена или не запущена (нет сокета %@); запустите её командой «sudo systemctl enable --now pelno-tunneld»", path)));
        // clang-format on
        co_return;
    }
    if (const auto group = deniedGroup(path)) {
        // clang-format off
        answer(failure(activationForbidden,
            localized("служба туннеля pelno-tunneld не принимает эту учётную запись: попросите администратора добавить вас в группу %@", *group)));
        // clang-format on
        co_return;
    }
    std::shared_ptr<TunnelClient> client(new TunnelClient, [](TunnelClient *c) { c->deleteLater(); });
    if (!co_await client->open(path, settings.connectTimeout)) {
        answer(failure(activationUnknown, localized("служба туннеля pelno-tunneld не запущена (%@)", path)));
        co_return;
    }
    const auto reply = co_await client->call(Op::status, {}, settings.callTimeout);
    if (!reply) {
        answer(failure(activationValidationFailed, localized("служба туннеля pelno-tunneld не ответила")));
        co_return;
    }
    if (!reply->value(Member::ok).toBool()) {
        answer(failure(activationForbidden,
            localized("служба туннеля pelno-tunneld не принимает запросы этого пользователя")));
        co_return;
    }
    answer(std::nullopt);
}

class Activation final : public ExtensionActivation {
public:
    explicit Activation(std::shared_ptr<Session> session)
        : session(std::move(session))
    {
    }

    void submit(std::shared_ptr<ActivationRequest> request) override
    {
        detach(checkService(session->settings, std::move(request)));
    }
    Presence presence() const override { return VpnPlatform::presenceAt(session->settings.socketPath); }

private:
    const std::shared_ptr<Session> session;
};

} // namespace

std::unique_ptr<ExtensionActivation> activationOver(std::shared_ptr<Session> session)
{
    return std::make_unique<Activation>(std::move(session));
}

} // namespace TunneldVpn
