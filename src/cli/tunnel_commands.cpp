#include "cli/commands.h"
#include "cli/session.h"
#include "text/localized.h"

namespace {

using namespace std::chrono_literals;

// Long enough for the longest settle wait, a slow start and the silent-server judgement.
constexpr auto longestAttempt = 180s;
// For a stopping tunnel to go down and tell why.
constexpr auto longestStop = 30s;

bool knownRow(const Model &model, const QString &id)
{
    for (const ServerGroup &group : model.groups())
        for (const ServerItem &item : group.items)
            if (item.id == id) return true;
    return false;
}

// The tunnel service must answer before anything is asked of the tunnel.
bool restored(Session &session, const CommandIO &io)
{
    const QString failure = session.restore();
    if (failure.isEmpty()) return true;
    io.err << oneLine(failure) << '\n';
    return false;
}

// Prints each new state of the attempt and its end; the exit status.
int follow(Session &session, const CommandIO &io)
{
    Controller &controller = session.controller();
    VPN &vpn = session.vpn();
    QString shown;
    const auto show = [&](const QString &text) {
        if (text == shown) return;
        shown = text;
        io.out << text << '\n';
        io.out.flush();
    };
    // Whether the attempt got as far as the tunnel: one whose preparation
    // failed leaves a running tunnel as it was, and must not pass for it.
    bool started = vpn.preparing();
    const QMetaObject::Connection starting
        = QObject::connect(&vpn, &VPN::preparingChanged, [&] { started = started || vpn.preparing(); });
    const auto attemptRunning = [&] { return controller.preparing() || vpn.preparing(); };
    const auto settled = [&] {
        if (attemptRunning()) {
            show(localized("Подключение…"));
            return false;
        }
        if (!started) return true;
        show(vpn.statusText());
        if (vpn.answer() == ConnectionState::connected) return true;
        if (vpn.answer() == ConnectionState::unanswered || vpn.answer() == ConnectionState::stopped)
            return true;
        const TunnelStatus status = vpn.status();
        return status == TunnelStatus::Disconnected || status == TunnelStatus::Invalid;
    };
    const bool ended = waitFor(settled, longestAttempt);
    QObject::disconnect(starting);
    if (!started) {
        QString failure = session.model().message();
        if (failure.isEmpty()) failure = localized("Туннель не подключился вовремя.");
        io.err << oneLine(failure) << '\n';
        return 1;
    }
    // A tunnel stopped for silence, or gone down on its own: the command ends
    // once it is down and its reason is known, so the next command finds it so.
    if (vpn.answer() == ConnectionState::stopped || !vpn.isActive()) {
        waitFor([&] { return !vpn.isActive() && !vpn.isAskingWhy(); }, longestStop);
        show(vpn.statusText());
    }

    if (vpn.answer() == ConnectionState::connected) {
        // The preparation's warning (names of the split list that did not
        // resolve) is the store's message; it stays for `status` too.
        const QString warning = session.model().message();
        if (!warning.isEmpty()) io.err << oneLine(warning) << '\n';
        session.keepConnectWarning(warning);
        return 0;
    }
    if (vpn.answer() == ConnectionState::unanswered) {
        show(localized("Сервер не отвечает"));
        return 1;
    }
    QString failure = session.model().message();
    if (failure.isEmpty()) failure = vpn.verdict();
    if (failure.isEmpty()) failure = vpn.problem();
    if (failure.isEmpty() && !ended) failure = localized("Туннель не подключился вовремя.");
    if (!failure.isEmpty()) io.err << oneLine(failure) << '\n';
    return 1;
}

} // namespace

int selectCommand(const CommandIO &io)
{
    if (io.args.size() != 1) return 2;
    Session session(io.language);
    const QString id = io.args.first();
    if (!knownRow(session.model(), id)) {
        io.err << localized("Нет сервера с id %@.", oneLine(id)) << '\n';
        return 1;
    }
    // Without the tunnel service there is no running tunnel to move.
    session.restore();
    session.model().setMessage(QString());
    session.controller().select(id);
    session.settle();
    if (!session.controller().preparing()) {
        if (!session.model().message().isEmpty()) {
            io.err << oneLine(session.model().message()) << '\n';
            return 1;
        }
        io.out << localized("Выбран сервер: %@", oneLine(session.model().selectedItem()->name)) << '\t' << id
               << '\n';
        return 0;
    }
    return follow(session, io); // the running tunnel moves to the new server
}

int connectCommand(const CommandIO &io)
{
    if (io.args.size() > 1) return 2;
    Session session(io.language);
    Model &model = session.model();
    if (!io.args.isEmpty() && !knownRow(model, io.args.first())) {
        io.err << localized("Нет сервера с id %@.", oneLine(io.args.first())) << '\n';
        return 1;
    }
    if (!restored(session, io)) return 1;
    if (!io.args.isEmpty()) model.select(io.args.first());
    session.settle();
    const auto selected = model.saved().selected;
    if (!selected) {
        io.err << localized("Сервер не выбран.") << '\n';
        return 1;
    }
    model.setMessage(QString());
    session.controller().connectServer(*selected);
    return follow(session, io);
}

int disconnectCommand(const CommandIO &io)
{
    if (!io.args.isEmpty()) return 2;
    Session session(io.language);
    if (!restored(session, io)) return 1;
    VPN &vpn = session.vpn();
    // Sent whatever the tunnel's state: a tunnel that dropped under the kill
    // switch is down, and only the stop lifts the switch.
    const bool active = vpn.isActive();
    vpn.disconnect();
    if (active) waitFor([&] { return !vpn.isActive() && !vpn.isLeaving(); }, 30s);
    // Asked again after the stop: the service has it by the time it answers.
    if (!active) session.restore();
    if (!vpn.isActive()) session.keepConnectWarning({});
    io.out << vpn.statusText() << '\n';
    return vpn.isActive() ? 1 : 0;
}

int logCommand(const CommandIO &io)
{
    if (!io.args.isEmpty()) return 2;
    Session session(io.language);
    if (!restored(session, io)) return 1;
    VPN &vpn = session.vpn();
    bool changed = false;
    QObject::connect(&vpn, &VPN::logChanged, [&] { changed = true; });
    vpn.requestLog();
    waitFor([&] { return changed; }, 5s);
    if (vpn.log().isEmpty()) {
        io.err << localized("Журнал туннеля пуст.") << '\n';
        return 1;
    }
    io.out << vpn.log();
    if (!vpn.log().endsWith(u'\n')) io.out << '\n';
    return 0;
}
