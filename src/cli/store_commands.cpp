#include "cli/commands.h"
#include "cli/session.h"
#include "core/offered_file.h"
#include "core/options.h"
#include "core/qr_image.h"
#include "core/row_id.h"
#include "records/clock.h"
#include "text/localized.h"
#include "tunnel/routes.h"
#include "vpn/connection_rule.h"

#include <QFile>
#include <QFileInfo>
#include <functional>

namespace {

// Prints the store's message as the failure of the command; true when there was one.
bool reportMessage(Session &session, const CommandIO &io)
{
    const QString message = session.model().message();
    if (message.isEmpty()) return false;
    io.err << oneLine(message) << '\n';
    return true;
}

// A subscription by its id, with or without the "sub:" of its rows.
std::optional<QUuid> subscriptionID(const Model &model, QString text)
{
    if (text.startsWith(u"sub:")) text = text.mid(4);
    for (const SubscriptionEntry &entry : model.saved().subscriptions)
        if (uuidText(entry.id) == text.toUpper()) return entry.id;
    return std::nullopt;
}

std::optional<QUuid> ownProfileID(const Model &model, const QString &text)
{
    for (const Direct &profile : model.saved().direct)
        if (RowID::local(profile.id).text() == text) return profile.id;
    return std::nullopt;
}

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

std::optional<bool> onOffValue(const QString &text)
{
    if (text == u"on") return true;
    if (text == u"off") return false;
    return std::nullopt;
}

QString splitLabel(SplitMode mode)
{
    switch (mode) {
    case SplitMode::off:
        return localized("Выключено");
    case SplitMode::only:
        return localized("Только список");
    case SplitMode::except:
        return localized("Кроме списка");
    }
    return {};
}

void printOptions(const TunnelOptions &options, QTextStream &out)
{
    const auto row = [&](const char *name, const QString &value, const QString &label) {
        out << QLatin1StringView(name) << '\t' << value << '\t' << label << '\n';
    };
    row("auto-connect", onOff(options.autoConnect), localized("Автоподключение"));
    row("kill-switch", onOff(options.killSwitch), localized("Блокировать интернет без VPN"));
    row("custom-dns", onOff(options.customDNS), localized("Свои DNS-серверы"));
    row("dns", oneLine(options.dns), localized("DNS-серверы"));
    row("split", splitModeText(options.split), splitLabel(options.split));
    for (const QString &route : options.routes)
        row("route", oneLine(route), localized("Раздельное туннелирование"));
}

} // namespace

int statusCommand(const CommandIO &io)
{
    if (!io.args.isEmpty()) return 2;
    Session session(io.language);
    const QString failure = session.restore();
    io.out << localized("Состояние: %@", session.vpn().statusText()) << '\n';
    if (const auto item = session.model().selectedItem())
        io.out << localized("Сервер: %@", oneLine(item->flag + u' ' + item->name)) << '\t' << item->id
               << '\n';
    else
        io.out << localized("Сервер не выбран.") << '\n';
    if (session.model().damaged())
        io.out << localized("Сохранённые данные повреждены. Команда «pelnoctl erase --yes» удалит их.")
               << '\n';
    if (!failure.isEmpty()) session.model().setMessage(failure);
    // The running connection's warning from the connect that made it.
    if (session.model().message().isEmpty() && session.vpn().isActive())
        session.model().setMessage(session.connectWarning());
    if (!session.model().message().isEmpty())
        io.out << localized("Сообщение: %@", oneLine(session.model().message())) << '\n';
    if (!session.vpn().problem().isEmpty())
        io.out << localized("Проблема: %@", oneLine(session.vpn().problem())) << '\n';
    // While connected, what carries the tunnel: the first status reading tells.
    if (session.vpn().status() == TunnelStatus::Connected
        && waitFor([&] { return !session.vpn().engine().isEmpty(); }, std::chrono::seconds(3)))
        io.out << localized("Движок: %@",
            ConnectionRule::engineText(session.vpn().engine(), InterfaceLanguage::application()))
               << '\n';
    // While connected, how long ago the server was last heard from.
    if (const auto handshake = session.vpn().lastHandshake();
        handshake && session.vpn().status() == TunnelStatus::Connected)
        io.out << localized("Последнее рукопожатие: %lld с назад.",
            std::max<qint64>(0, handshake->secsTo(Clock::system().now())))
               << '\n';
    return failure.isEmpty() && session.model().ready() ? 0 : 1;
}

int listCommand(const CommandIO &io)
{
    if (!io.args.isEmpty()) return 2;
    Session session(io.language);
    Model &model = session.model();
    if (model.damaged()) {
        io.err << localized("Сохранённые данные повреждены. Команда «pelnoctl erase --yes» удалит их.")
               << '\n';
        return 1;
    }
    if (!model.ready()) {
        io.err << oneLine(
            model.message().isEmpty() ? localized("Хранилище профилей недоступно.") : model.message())
               << '\n';
        return 1;
    }
    const QList<ServerGroup> groups = model.groups();
    if (groups.isEmpty()) io.out << localized("Серверов нет.") << '\n';
    const auto selected = model.saved().selected;
    for (const ServerGroup &group : groups) {
        io.out << "== " << oneLine(group.title) << '\t' << group.id;
        if (group.note) io.out << '\t' << oneLine(*group.note);
        io.out << '\n';
        for (const ServerItem &item : group.items) {
            io.out << (item.id == selected ? "* " : "  ") << item.id << '\t' << item.flag << '\t'
                   << oneLine(item.name) << '\t' << item.proto << '\t'
                   << (item.usable ? localized("доступен") : localized("недоступен")) << '\n';
        }
    }
    return 0;
}

namespace {

// An argument of add: the text itself, a file's text, or standard input's for "-".
struct Offered {
    QString text;
    QString name;
};

// The text of an image's QR code or of a text file, as the add sheet reads them.
std::expected<QString, QString> offeredText(QFile &file)
{
    if (QrImage::looksLikeImage(file.peek(8))) {
        const QByteArray data = file.read(QrImage::largestImage + 1);
        if (file.error() != QFileDevice::NoError)
            return std::unexpected(localized("Не удалось прочитать файл."));
        return QrImage::text(data);
    }
    const auto text = readOfferedText(file);
    if (!text) return std::unexpected(localized("Не удалось прочитать файл."));
    return *text;
}

std::expected<Offered, QString> offered(const QString &argument)
{
    const bool piped = argument == u"-";
    if (!piped && !QFileInfo(argument).isFile()) return Offered { argument, localized("Мой сервер") };
    QFile file(argument);
    const bool opened = piped ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened) return std::unexpected(localized("Не удалось прочитать файл."));
    auto text = offeredText(file);
    if (!text) return std::unexpected(text.error());
    return Offered { *text, piped ? localized("Мой сервер") : offeredName(argument) };
}

// Model::add; whether it succeeded, and the store's message it left.
std::pair<bool, QString> addOne(Model &model, const Offered &offer)
{
    model.setMessage(QString());
    bool added = false;
    const auto run = [&]() -> QCoro::Task<> { added = co_await model.add(offer.text, offer.name); };
    finish(run());
    const QString message = model.message();
    model.setMessage(QString());
    return { added, message };
}

} // namespace

int addCommand(const CommandIO &io)
{
    if (io.args.isEmpty()) return 2;
    Session session(io.language);
    Model &model = session.model();

    if (io.args.size() == 1) {
        const auto offer = offered(io.args.first());
        if (!offer) {
            io.err << offer.error() << '\n';
            return 1;
        }
        const auto [added, message] = addOne(model, *offer);
        if (!added) {
            io.err << oneLine(message.isEmpty() ? localized("Хранилище профилей недоступно.") : message)
                   << '\n';
            return 1;
        }
        // Added, or already there ("Этот профиль уже добавлен."): either way the server is stored.
        if (!message.isEmpty()) io.out << oneLine(message) << '\n';
        if (const auto item = model.selectedItem())
            io.out << localized("Выбран сервер: %@", oneLine(item->name)) << '\t' << item->id << '\n';
        return 0;
    }

    // Several files at once, as the add sheet takes them: one summary.
    qsizetype count = 0;
    QStringList refused;
    for (const QString &argument : io.args) {
        const QString file = argument == u"-" ? argument : QFileInfo(argument).fileName();
        const auto offer = offered(argument);
        if (!offer) {
            refused << file + QStringLiteral(": ") + offer.error();
            continue;
        }
        const auto [added, message] = addOne(model, *offer);
        if (added && message.isEmpty())
            ++count;
        else
            refused << file + QStringLiteral(": ")
                    + oneLine(message.isEmpty() ? localized("Хранилище профилей недоступно.") : message);
    }
    if (refused.isEmpty()) {
        io.out << localized("Добавлено: %lld.", qint64(count)) << '\n';
        return 0;
    }
    io.err << localized("Добавлено: %lld, отклонено: %lld.", qint64(count), qint64(refused.size())) << '\n'
           << refused.join(u'\n') << '\n';
    return 1;
}

int removeCommand(const CommandIO &io)
{
    if (io.args.size() != 1) return 2;
    Session session(io.language);
    Model &model = session.model();
    session
        .restore(); // a tunnel on the removed server is let go; without the service there is none to know of
    const QString id = io.args.first();
    model.setMessage(QString());
    if (const auto own = ownProfileID(model, id)) {
        model.removeDirect(*own);
    } else if (const auto subscription = subscriptionID(model, id)) {
        model.removeSubscription(*subscription);
    } else {
        io.err << localized("Нет сервера или подписки с id %@.", oneLine(id)) << '\n';
        return 1;
    }
    session.settle();
    if (reportMessage(session, io)) return 1;
    session.letGoOfGone();
    return 0;
}

int renameCommand(const CommandIO &io)
{
    if (io.args.size() != 2) return 2;
    Session session(io.language);
    Model &model = session.model();
    const auto own = ownProfileID(model, io.args[0]);
    if (!own) {
        io.err << localized("Переименовать можно только свой сервер.") << '\n';
        return 1;
    }
    if (io.args[1].trimmed().isEmpty()) {
        io.err << localized("Имя не может быть пустым.") << '\n';
        return 1;
    }
    model.setMessage(QString());
    model.setDirectName(*own, io.args[1]);
    session.settle();
    return reportMessage(session, io) ? 1 : 0;
}

int refreshCommand(const CommandIO &io)
{
    if (!io.args.isEmpty()) return 2;
    Session session(io.language);
    Model &model = session.model();
    // A running tunnel's server may lapse or go; without the service there is no tunnel to know of.
    session.restore();
    if (!model.ready()) {
        reportMessage(session, io);
        return 1;
    }
    model.setMessage(QString());
    Controller::RefreshReport report;
    const auto run = [&]() -> QCoro::Task<> { report = co_await session.controller().refreshAll(); };
    finish(run());
    session.letGoOfGone();
    // Asked for by the user: every subscription that was not refreshed is named, with why.
    for (const QString &failure : report.failures)
        io.err << oneLine(failure) << '\n';
    io.out << localized("Подписки обновлены: %lld.", qint64(report.refreshed)) << '\n';
    return report.failures.isEmpty() ? 0 : 1;
}

int eraseCommand(const CommandIO &io)
{
    if (io.args != QStringList { QStringLiteral("--yes") }) return 2;
    Session session(io.language);
    if (!session.model().damaged()) {
        io.err << localized("Сохранённые данные не повреждены: стирать нечего.") << '\n';
        return 1;
    }
    session.model().erase();
    session.settle();
    if (session.model().damaged()) {
        reportMessage(session, io);
        return 1;
    }
    io.out << localized("Сохранённые данные удалены.") << '\n';
    return 0;
}

int optionsCommand(const CommandIO &io)
{
    Session session(io.language);
    Model &model = session.model();
    if (io.args.isEmpty()) {
        printOptions(model.saved().options, io.out);
        return 0;
    }
    if (io.args.size() != 3 || io.args[0] != u"set") return 2;
    const QString &name = io.args[1];
    const QString &value = io.args[2];
    const auto badValue = [&] {
        io.err << localized("Недопустимое значение: %@", oneLine(value)) << '\n';
        return 1;
    };
    std::function<void(TunnelOptions &)> change;
    if (name == u"auto-connect" || name == u"kill-switch" || name == u"custom-dns") {
        const auto on = onOffValue(value);
        if (!on) return badValue();
        if (name == u"auto-connect")
            change = [on](TunnelOptions &o) { o.autoConnect = *on; };
        else if (name == u"kill-switch")
            change = [on](TunnelOptions &o) { o.killSwitch = *on; };
        else
            change = [on](TunnelOptions &o) { o.customDNS = *on; };
    } else if (name == u"dns") {
        if (!Tuning::dnsServers(value)) {
            io.err << localized("Введите IP-адреса через запятую") << '\n';
            return 1;
        }
        change = [value](TunnelOptions &o) { o.dns = value; };
    } else if (name == u"split") {
        const auto mode = splitModeFromText(value);
        if (!mode) return badValue();
        change = [mode](TunnelOptions &o) { o.split = *mode; };
    } else {
        io.err << localized("Неизвестный параметр: %@", oneLine(name)) << '\n';
        return 1;
    }
    model.setMessage(QString());
    if (!QCoro::waitFor(updateOptions(model, change))) {
        reportMessage(session, io);
        return 1;
    }
    printOptions(model.saved().options, io.out);
    if (name == u"kill-switch" && value == u"on" && !killSwitchAllowed(model.saved().options)) {
        io.err << localized("Блокировка недоступна вместе с раздельным туннелированием.") << '\n';
        return 1;
    }
    return 0;
}

int routesCommand(const CommandIO &io)
{
    Session session(io.language);
    Model &model = session.model();
    if (io.args.isEmpty()) {
        for (const QString &route : model.saved().options.routes)
            io.out << oneLine(route) << '\n';
        return 0;
    }
    if (io.args.size() != 2 || (io.args[0] != u"add" && io.args[0] != u"remove")) return 2;
    model.setMessage(QString());
    bool stored = false;
    if (io.args[0] == u"add") {
        const auto entry = Tuning::normalizedRoute(io.args[1]);
        if (!entry) {
            io.err << localized("Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.") << '\n';
            return 1;
        }
        stored = QCoro::waitFor(updateOptions(model, [added = *entry](TunnelOptions &o) {
            if (!o.routes.contains(added)) o.routes.append(added);
        }));
    } else {
        // Entries are stored normalised; the text as written is tried too.
        const QString written = io.args[1];
        const QString entry = Tuning::normalizedRoute(written).value_or(written);
        if (!model.saved().options.routes.contains(entry)
            && !model.saved().options.routes.contains(written)) {
            io.err << localized("В списке нет записи %@.", oneLine(written)) << '\n';
            return 1;
        }
        stored = QCoro::waitFor(updateOptions(model, [entry, written](TunnelOptions &o) {
            o.routes.removeAll(entry);
            o.routes.removeAll(written);
        }));
    }
    if (!stored) {
        reportMessage(session, io);
        return 1;
    }
    for (const QString &route : model.saved().options.routes)
        io.out << oneLine(route) << '\n';
    return 0;
}
