/*
 * Feeds the settings screen and passes its edits to the controller's store and VPN control.
 * Options are read from the store at each call and written through store(), which ends in
 * optionsChanged(), so controls show what was really stored. The DNS text is the exception: the
 * form keeps its own copy, so an invalid text can stay in the field while the stored one is
 * untouched. Removing a subscription takes two steps: askRemoval() holds the id, then
 * confirmRemoval() or cancelRemoval() clears it. Without a controller nothing is stored and the
 * getters that need one return fallbacks.
 */
#include "ui/settings_form.h"

#include "app/controller.h"
#include "core/model.h"
#include "core/options.h"
#include "platform/system_info.h"
#include "text/interface_language.h"
#include "tunnel/routes.h"
#include "vpn/connection_rule.h"
#include "vpn/vpn.h"

// The title once a profile is loaded, until then the host of the origin, and a generic word when
// the origin has no host.
QString subscriptionName(const SubscriptionEntry &entry)
{
    if (entry.profile) return entry.profile->subscription.title;
    if (const QString host = entry.origin.host(); !host.isEmpty()) return host;
    return localized("Подписка");
}

SettingsForm::SettingsForm(QObject *parent)
    : QObject(parent)
{
}

SettingsForm::~SettingsForm() = default;

Model *SettingsForm::model() const
{
    return controller_ ? &controller_->model() : nullptr;
}

VPN *SettingsForm::vpn() const
{
    return controller_ ? &controller_->vpn() : nullptr;
}

void SettingsForm::setController(Controller *controller)
{
    if (controller_ == controller) return;
    if (controller_) {
        // model() and vpn() read controller_, so the old connections must go before it is
        // reassigned.
        disconnect(model(), nullptr, this, nullptr);
        disconnect(vpn(), nullptr, this, nullptr);
    }
    controller_ = controller;
    if (Model *store = model()) {
        connect(store, &Model::savedChanged, this, [this] {
            // Saved data feeds three groups of properties: the options, the texts worded from them
            // and the title of the removal question.
            emit optionsChanged();
            emit textsChanged();
            emit removalChanged();
        });
        connect(store, &Model::busyChanged, this, &SettingsForm::busyChanged);
        connect(store, &Model::languageChanged, this, [this] {
            emit textsChanged();
            emit diagnosticsChanged();
            emit removalChanged();
        });
        // Not null here: store and control both come from the same controller_.
        VPN *control = vpn();
        connect(control, &VPN::stateChanged, this, &SettingsForm::diagnosticsChanged);
        connect(control, &VPN::problemChanged, this, &SettingsForm::diagnosticsChanged);
        connect(control, &VPN::engineChanged, this, &SettingsForm::diagnosticsChanged);
        connect(control, &VPN::logChanged, this, [this] {
            // New log text ends an earlier hideLog().
            logHidden_ = false;
            emit diagnosticsChanged();
        });
    }
    // Loads the DNS field from the new store. The savedChanged handler above does not do this, so
    // a save leaves the text being typed alone.
    reset();
    emit controllerChanged();
    emit optionsChanged();
    emit textsChanged();
    emit diagnosticsChanged();
}

bool SettingsForm::busy() const
{
    return model() && model()->busy();
}

QString SettingsForm::removalTitle() const
{
    if (!removing_ || !model()) return {};
    // The subscription may have vanished while the question was open; the title is then empty.
    const auto entry = model()->subscription(*removing_);
    return entry ? localized("Удалить подписку «%@»?", subscriptionName(*entry)) : QString();
}

void SettingsForm::askRemoval(const QString &id)
{
    const QUuid uuid(id);
    // An unknown id is ignored and leaves a question already open as it is.
    if (!model() || !model()->subscription(uuid)) return;
    removing_ = uuid;
    emit removalChanged();
}

void SettingsForm::confirmRemoval()
{
    if (!removing_) return;
    // A copy, so the id stays valid even if a handler run by the removal resets removing_.
    const QUuid id = *removing_;
    if (model()) model()->removeSubscription(id);
    cancelRemoval();
}

void SettingsForm::cancelRemoval()
{
    if (!removing_) return;
    removing_.reset();
    emit removalChanged();
}

// The edits passed in capture their values by copy, because updateOptions() is asynchronous and
// may still need them after the setter has returned.
void SettingsForm::store(const std::function<void(TunnelOptions &)> &change)
{
    Model *store = model();
    if (!store) return;
    // A refused change leaves the stored value: toggles snap back to it.
    QCoro::connect(updateOptions(*store, change), this, [this](bool) { emit optionsChanged(); });
}

bool SettingsForm::autoConnect() const
{
    return model() && model()->saved().options.autoConnect;
}

void SettingsForm::setAutoConnect(bool on)
{
    store([on](TunnelOptions &options) { options.autoConnect = on; });
}

bool SettingsForm::killSwitch() const
{
    return model() && model()->saved().options.killSwitch;
}

void SettingsForm::setKillSwitch(bool on)
{
    store([on](TunnelOptions &options) { options.killSwitch = on; });
}

bool SettingsForm::killSwitchEnabled() const
{
    // With no store the switch counts as available, so connectionFooter() shows the general text
    // and not the one about split tunnelling.
    return !model() || killSwitchAllowed(model()->saved().options);
}

bool SettingsForm::customDNS() const
{
    return model() && model()->saved().options.customDNS;
}

void SettingsForm::setCustomDNS(bool on)
{
    store([on](TunnelOptions &options) { options.customDNS = on; });
}

QString SettingsForm::connectionFooter() const
{
    if (!killSwitchEnabled()) return localized("Блокировка недоступна вместе с раздельным туннелированием.");
    // clang-format off
    return localized("Автоподключение возвращает VPN после смены сети, обрыва и перезагрузки, пока вы не отключите его в приложении. Блокировка не выпускает трафик мимо VPN, даже когда туннель недоступен.");
    // clang-format on
}

QString SettingsForm::splitText() const
{
    // No store reads as split tunnelling switched off.
    switch (model() ? model()->saved().options.split : SplitMode::off) {
    case SplitMode::only:
        return localized("Только список");
    case SplitMode::except:
        return localized("Кроме списка");
    case SplitMode::off:
        break;
    }
    return localized("Выключено");
}

void SettingsForm::reset()
{
    const QString stored = model() ? model()->saved().options.dns : QString();
    if (dns_ == stored) return;
    dns_ = stored;
    emit dnsChanged();
}

void SettingsForm::setDns(const QString &text)
{
    // Stopping on equal text keeps a field bound both ways from looping.
    if (dns_ == text) return;
    dns_ = text;
    emit dnsChanged();
    // Each changed text is tried at once, with no separate save step; dnsChanged() has gone out by
    // then, so dnsValid() is reread for invalid text too.
    applyDns();
}

bool SettingsForm::dnsValid() const
{
    return Tuning::dnsServers(dns_).has_value();
}

void SettingsForm::applyDns()
{
    if (!dnsValid()) return; // the stored value keeps its last valid text
    // A copy, as dns_ may change again while the store is still busy with this one.
    const QString text = dns_;
    store([text](TunnelOptions &options) { options.dns = text; });
}

QString SettingsForm::statusText() const
{
    return vpn() ? vpn()->statusText() : QString();
}

QString SettingsForm::problem() const
{
    return vpn() ? vpn()->problem() : QString();
}

bool SettingsForm::tunnelActive() const
{
    return vpn() && vpn()->isActive();
}

QString SettingsForm::log() const
{
    // Hiding only masks the text: the VPN control keeps it, and requestLog() can show it again at
    // once.
    return vpn() && !logHidden_ ? vpn()->log() : QString();
}

QString SettingsForm::engineText() const
{
    return vpn() && !vpn()->engine().isEmpty()
        ? ConnectionRule::engineText(vpn()->engine(), InterfaceLanguage::application())
        : QString();
}

void SettingsForm::requestLog()
{
    if (!vpn()) return;
    // The same text again announces no change: show what is there until it comes.
    if (logHidden_) {
        logHidden_ = false;
        emit diagnosticsChanged();
    }
    vpn()->requestLog();
}

void SettingsForm::hideLog()
{
    if (logHidden_) return;
    logHidden_ = true;
    emit diagnosticsChanged();
}

QString SettingsForm::language() const
{
    return model() ? model()->language() : QString();
}

void SettingsForm::setLanguage(const QString &code)
{
    // A code outside supportedLanguages is dropped and the language in use stays.
    if (model() && supportedLanguages.contains(code)) model()->setLanguage(code);
}

QString SettingsForm::versionText() const
{
    const QString version = SystemInfo::current().shortVersion();
    // An empty version shows as a dash, so the line keeps its form.
    return localized(
        "%@ · версия %@", localized("Клиент AmneziaWG"), version.isEmpty() ? QStringLiteral("—") : version);
}

QUrl Product::privacyPolicy()
{
    return QUrl(QStringLiteral(PELNO_PRIVACY_POLICY));
}

void SettingsForm::refreshSubscriptions()
{
    // The task is not awaited: a QCoro task starts on the call and runs on after its handle is
    // dropped.
    refreshAll();
}

QCoro::Task<> SettingsForm::refreshAll()
{
    if (!controller_) co_return;
    // Held in a local guard because the form may be gone after the first wait, so no member is
    // touched from there on. The guard turns null if the controller is destroyed meanwhile, and
    // the refresh stays with the controller it began with even if the form has been given another.
    const QPointer<Controller> controller = controller_;
    co_await controller->model().reloadIfNeeded();
    if (controller) co_await controller->refreshAll();
}
