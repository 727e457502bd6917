#include "app/controller.h"

#include "async/detach.h"
#include "async/pause.h"
#include "core/refresh_schedule.h"
#include "records/errors.h"

#include <QCoreApplication>
#include <algorithm>

using namespace std::chrono_literals;

Controller::Controller(Platform platform, Timing timing, QObject *parent)
    : QObject(parent)
    , timing_(std::move(timing))
    , clock_(platform.clock)
{
    model_ = std::make_unique<Model>(
        platform.keychain, platform.clock, InterfaceLanguage::application(), timing_.model);
    vpn_ = std::make_unique<VPN>(VPN::Platform { platform.preferences, platform.activation, platform.system,
                                     platform.workspace, platform.clock, InterfaceLanguage::application() },
        timing_.vpn);
    const auto resolution = timing_.model.resolution;
    domains_ = std::make_unique<DomainFollow>(*vpn_, resolution ? *resolution : Tuning::Sources {});

    // Every saved record, the current one included, is looked at on a later
    // turn of the event loop, never inside the change that published it.
    QObject::connect(model_.get(), &Model::savedChanged, this, &Controller::stopIfGone, Qt::QueuedConnection);
    QObject::connect(model_.get(), &Model::readyChanged, this, &Controller::stopIfGone, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &Controller::stopIfGone, Qt::QueuedConnection);

    QObject::connect(
        &model_->interfaceLanguage(), &InterfaceLanguage::changed, vpn_.get(), &VPN::announceTexts);
    // Servers added while a tunnel runs leave the selection on the one it carries.
    QObject::connect(vpn_.get(), &VPN::stateChanged, this,
        [this] { model_->holdSelection(vpn_->isActive() ? vpn_->currentProfile() : std::nullopt); });

    for (const auto changed : { &VPN::preparingChanged, &VPN::stateChanged })
        QObject::connect(vpn_.get(), changed, this, &Controller::canToggleChanged);
    QObject::connect(this, &Controller::preparingChanged, this, &Controller::canToggleChanged);
    QObject::connect(&vpn_->tunnelExtension(), &TunnelExtension::awaitingApprovalChanged, this,
        &Controller::canToggleChanged);

    if (timing_.startUp) detach(startUp(QPointer(this), lifetime_));
}

bool Controller::canToggle(const ToggleState &state)
{
    const bool busy = state.preparing || state.vpnPreparing;
    return !state.disconnecting && !(busy && !state.active && !state.awaitingApproval);
}

Controller::ToggleState Controller::toggleState() const
{
    return { .preparing = preparing_,
        .vpnPreparing = vpn_->preparing(),
        .active = vpn_->isActive(),
        .disconnecting = vpn_->status() == TunnelStatus::Disconnecting,
        .awaitingApproval = vpn_->tunnelExtension().awaitingApproval() };
}

Controller::~Controller()
{
    // The real-time pauses of the periodic loop and of a connect attempt end
    // now, not an hour later, and their tasks with them.
    lifetime_.cancel();
    attempt_.cancel();
}

void Controller::activated()
{
    detach(onActivation(QPointer(this), lifetime_));
}

QCoro::Task<> Controller::onActivation(QPointer<Controller> self, CancelToken lifetime)
{
    // Started from a signal: run on the next turn, like a new task would.
    co_await pauseFor(0ms, lifetime);
    if (!self || lifetime.cancelled()) co_return;
    co_await self->model().reloadIfNeeded();
    if (!self || lifetime.cancelled()) co_return;
    co_await self->refreshStale();
}

// Every wait here ends when the controller goes (its lifetime token), and the
// task ends with it: a wait cut short resumes inside the destructor, where
// `self` is still set, so the token is checked too.
QCoro::Task<> Controller::startUp(QPointer<Controller> self, CancelToken lifetime)
{
    co_await pauseFor(0ms, lifetime);
    if (!self || lifetime.cancelled()) co_return;
    co_await self->model().reloadIfNeeded();
    if (!self || lifetime.cancelled()) co_return;
    try {
        co_await self->vpn().restore();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self && !lifetime.cancelled() && !isCancelled(error)) self->model().setMessage(errorText(error));
    }
    if (!self || lifetime.cancelled()) co_return;
    self->stopIfGone();
    co_await self->model().reloadIfNeeded();
    if (!self || lifetime.cancelled()) co_return;
    co_await self->refreshStale();
    if (!self || lifetime.cancelled()) co_return;
    self->startedUp_ = true;
    emit self->startedUpChanged();

    // The task lives as long as the controller does.
    for (;;) {
        co_await self->pause(self->refreshPause());
        if (!self || lifetime.cancelled()) co_return;
        co_await self->model().reloadIfNeeded();
        if (!self || lifetime.cancelled()) co_return;
        co_await self->refreshAll();
        if (!self || lifetime.cancelled()) co_return;
        self->stopIfGone();
    }
}

std::chrono::seconds Controller::refreshPause() const
{
    return RefreshSchedule::pause(model_->refreshInterval());
}

QCoro::Task<> Controller::pause(std::chrono::seconds length)
{
    if (timing_.sleep) {
        const Sleep sleep = timing_.sleep; // the controller may go while it sleeps
        co_await sleep(length);
    } else {
        co_await realPause(length, lifetime_);
    }
}

void Controller::stopIfGone()
{
    if (!model_->ready()) return;
    const auto profile = vpn_->currentProfile();
    if (!profile) return;
    if (!model_->usableIDs().contains(*profile)) vpn_->forget();
}

QCoro::Task<Controller::RefreshReport> Controller::refreshStale()
{
    return refresh(true);
}

QCoro::Task<Controller::RefreshReport> Controller::refreshAll()
{
    return refresh(false);
}

QCoro::Task<Controller::RefreshReport> Controller::refresh(bool staleOnly)
{
    RefreshReport report;
    if (model_->busy()) co_return report;
    report.ran = true;
    QPointer self(this);
    Model *model = model_.get();
    model->setBusy(true);
    const QList<SubscriptionEntry> entries = model->saved().subscriptions;
    for (const SubscriptionEntry &entry : entries) {
        if (staleOnly && entry.refreshedAt
            && entry.refreshedAt->secsTo(clock_.now()) <= qint64(RefreshSchedule::staleAge.count()))
            continue;
        try {
            const auto problem = co_await model->refreshSubscription(entry);
            if (problem)
                report.failures << *problem;
            else
                ++report.refreshed;
        } catch (...) {
            // It reports its own failures; whatever else escapes must not leave the store busy.
        }
        if (!self) co_return report;
    }
    model->setBusy(false);
    co_return report;
}

void Controller::connectServer(const QString &id)
{
    if (preparing_) return;
    setPreparing(true);
    attempt_ = CancelToken();
    detach(run(id, attempt_));
}

QCoro::Task<> Controller::run(QString id, CancelToken attempt)
{
    QPointer self(this);
    try {
        const PreparedTunnel prepared = co_await model_->prepare(id);
        if (!self) co_return;
        if (attempt.cancelled()) throw Cancelled();
        const qint64 wait = std::clamp<qint64>(prepared.wait, 0, longestWait.count());
        if (wait > 0) {
            if (timing_.sleep) {
                const Sleep sleep = timing_.sleep;
                co_await sleep(std::chrono::seconds(wait));
            } else {
                co_await realPause(std::chrono::seconds(wait), attempt);
            }
            if (!self) co_return;
            if (attempt.cancelled()) throw Cancelled();
        }
        co_await vpn_->connectTunnel(prepared.secret, prepared.name, model_->saved().options);
        if (self)
            self->domains_->follow(prepared.followed, prepared.followedRoutes,
                prepared.followedKeptOut ? DomainFollow::Handover::keptOut : DomainFollow::Handover::through);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self && !isCancelled(error)) self->model_->setMessage(errorText(error));
    }
    if (self && !lifetime_.cancelled()) setPreparing(false);
}

bool Controller::toggle()
{
    TunnelExtension &extension = vpn_->tunnelExtension();
    if (extension.awaitingApproval()) {
        attempt_.cancel();
        extension.cancel();
        return true;
    }
    if (preparing_) return true;
    // A tunnel that went down under its kill switch leaves the machine without
    // network: the stop is what lifts it, a connect would keep it.
    if (vpn_->isActive() || vpn_->killSwitchHeld()) {
        vpn_->disconnect();
        return true;
    }
    if (const auto selected = model_->saved().selected) {
        connectServer(*selected);
        return true;
    }
    return false;
}

void Controller::select(const QString &id)
{
    const auto before = model_->saved().selected;
    model_->select(id);
    if (before == id) return;
    if (vpn_->isActive()) connectServer(id);
}

void Controller::setPreparing(bool on)
{
    if (preparing_ == on) return;
    preparing_ = on;
    emit preparingChanged();
}

QCoro::Task<> Controller::realPause(std::chrono::seconds length, CancelToken attempt)
{
    // A coarse timer may fire before the time is up; a wait the service asked
    // for must never be shorter.
    return pauseFor(length, std::move(attempt), Qt::PreciseTimer);
}
