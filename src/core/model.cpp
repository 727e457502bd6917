#include "core/model.h"

#include "async/detach.h"
#include "async/one_shot.h"
#include "core/failure_texts.h"
#include "core/refresh_schedule.h"
#include "core/row_id.h"
#include "formats/config_text.h"
#include "text/formatters.h"
#include "text/grapheme.h"
#include "text/localized.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <deque>

namespace {

constexpr qsizetype longestDirectName = 80; // user-perceived characters

const QString globe = QStringLiteral("🌐");

// The id of the first row of the server list, without building the list.
std::optional<QString> firstRowID(const Saved &record)
{
    if (!record.direct.isEmpty()) return RowID::local(record.direct.first().id).text();
    for (const SubscriptionEntry &entry : record.subscriptions)
        if (entry.profile && !entry.profile->servers.isEmpty())
            return RowID::ofNode(entry.id, entry.profile->servers.first().id).text();
    return std::nullopt;
}

// Whether the server list has a row with this id, without building the list.
// Only the spelling the list itself uses names a row.
bool hasRow(const Saved &record, const QString &id)
{
    const auto row = RowID::parse(id);
    if (!row || row->text() != id) return false;
    if (row->isLocal())
        return std::any_of(record.direct.cbegin(), record.direct.cend(),
            [&](const Direct &direct) { return direct.id == row->id; });
    for (const SubscriptionEntry &entry : record.subscriptions) {
        if (entry.id != row->id || !entry.profile) continue;
        for (const NodeInfo &server : entry.profile->servers)
            if (server.id == *row->node) return true;
    }
    return false;
}

QString unavailableText()
{
    return localized("Хранилище профилей недоступно.");
}

QCoro::Task<> commitShowing(QPointer<Model> self, Model::Change change)
{
    const auto committed = co_await self->commit(std::move(change));
    if (self && !committed) self->setMessage(committed.error().message);
}

} // namespace

// The vault's turns: one read, commit or erase at a time, the others waiting
// in the order they asked. When the store goes, the waiting ones are let go
// (they find the store gone and end).
struct Model::Turns {
    bool taken = false;
    bool closed = false;
    std::deque<std::shared_ptr<OneShot<>>> waiting;

    static QCoro::Task<> take(std::shared_ptr<Turns> turns)
    {
        if (turns->closed || !turns->taken) {
            turns->taken = true;
            co_return;
        }
        auto shot = std::make_shared<OneShot<>>();
        turns->waiting.push_back(shot);
        co_await *shot;
    }

    void close()
    {
        closed = true;
        for (const auto &shot : std::exchange(waiting, {}))
            shot->finish({});
    }

    // Keeps the turn while it lives, then hands it to the next in line.
    class Held {
    public:
        explicit Held(std::shared_ptr<Turns> turns)
            : turns_(std::move(turns))
        {
        }
        ~Held()
        {
            if (turns_->closed) return;
            if (turns_->waiting.empty()) {
                turns_->taken = false;
                return;
            }
            const auto next = std::move(turns_->waiting.front());
            turns_->waiting.pop_front();
            next->finish({});
        }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;

    private:
        std::shared_ptr<Turns> turns_;
    };
};

QString countryFlag(const std::optional<QString> &code)
{
    if (!code) return globe;
    const QString upper = code->toUpper();
    const auto plainLetter = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (upper.size() != 2 || !plainLetter(upper[0]) || !plainLetter(upper[1])) return globe;
    // Regional indicator symbols: "A" (U+0041) becomes U+1F1E6.
    const char32_t indicators[]
        = { char32_t(upper[0].unicode()) + 0x1F1A5, char32_t(upper[1].unicode()) + 0x1F1A5 };
    return QString::fromUcs4(indicators, 2);
}

// Records are copied rather than rebuilt, so an unchanged node keeps its text
// buffers from one list build to the next, and a row's derived texts are kept
// with the buffers they came from. Holding a text keeps its buffer alive, and a
// shared buffer is copied before it is changed, so a buffer seen again still
// holds the same text.
//
// A flag depends on the country code alone: one text per code serves every
// row, so a row holds only its configuration's label.
struct Model::RowCache {
    struct Row {
        std::optional<QString> config;
        QString label;
    };
    QHash<QString, QList<Row>> groups; // by group id, rows in list order
    QSet<QString> seen;
    QHash<QString, QString> flags; // by country code as stored
    QList<Row> *rows = nullptr;
    qsizetype next = 0;

    static bool same(const std::optional<QString> &a, const std::optional<QString> &b)
    {
        if (!a || !b) return !a && !b;
        return a->constData() == b->constData() && a->size() == b->size();
    }

    void beginGroup(const QString &id, qsizetype count)
    {
        rows = &groups[id];
        // Exactly the rows it shows: thousands of them leave no spare room.
        if (rows->capacity() < count || rows->capacity() > count + 16) {
            QList<Row> sized;
            sized.reserve(count);
            sized.append(rows->first(std::min(count, rows->size())));
            *rows = std::move(sized);
        }
        next = 0;
        seen.insert(id);
    }

    // The protocol label and flag of the group's next row.
    std::pair<QString, QString> texts(
        const std::optional<QString> &config, const std::optional<QString> &country)
    {
        if (next == rows->size()) rows->append(Row {});
        Row &row = (*rows)[next++];
        if (row.label.isNull() || !same(row.config, config)) {
            row.config = config;
            row.label = ConfigText::protocolLabel(config);
        }
        return { row.label, flag(country) };
    }

    QString flag(const std::optional<QString> &country)
    {
        if (!country) return globe;
        auto found = flags.constFind(*country);
        if (found == flags.cend()) found = flags.insert(*country, countryFlag(country));
        return *found;
    }

    void endGroup() { rows->resize(next); }

    // Forgets the groups the last build did not show.
    void finish()
    {
        groups.removeIf([this](const auto &group) { return !seen.contains(group.key()); });
        seen.clear();
        // Codes are few; a service sending ever new ones does not grow this for ever.
        if (flags.size() > 1024) flags.clear();
    }
};

Model::Model(Keychain &keychain, const Clock &clock, InterfaceLanguage &language, QObject *parent)
    : Model(keychain, clock, language, Timing(), parent)
{
}

Model::Model(
    Keychain &keychain, const Clock &clock, InterfaceLanguage &language, Timing timing, QObject *parent)
    : QObject(parent)
    , timing_(std::move(timing))
    , rows_(std::make_unique<RowCache>())
    , clock_(clock)
    , languageChoice_(language)
    , vault_(keychain)
    , turns_(std::make_shared<Turns>())
    , keychainThread_([&keychain] { keychain.interrupt(); })
    , session_(std::make_shared<QNetworkAccessManager>())
    , language_(language.current())
{
    session_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QObject::connect(&languageChoice_, &InterfaceLanguage::changed, this, &Model::followLanguage);
    // Watching starts before the first read, so no change after it is missed.
    watch_ = keychain.watch(Vault::service, Vault::account, [this] { followChanges(); });
    detach(readAtStart());
}

Model::~Model()
{
    turns_->close();
}

void Model::publish(Saved record)
{
    // Both change before either is announced: a listener to either finds the
    // store ready with the record it read.
    const bool recordChanged = saved_ != record;
    const bool becameReady = !ready_;
    // The stored choice takes effect when first read and when another
    // program changes it; in between this program's own choice (a command
    // line's, say) stands.
    const bool languageChanged = becameReady || saved_.language != record.language;
    if (recordChanged) saved_ = std::move(record);
    ready_ = true;
    // Reading never writes: the stored choice, or its absence, takes effect as it stands.
    if (languageChanged) languageChoice_.setChoice(saved_.language);
    followLanguage();
    if (recordChanged) emit savedChanged();
    if (becameReady) emit readyChanged();
}

void Model::setMessage(const QString &text)
{
    if (message_ == text) return;
    message_ = text;
    emit messageChanged();
}

void Model::setBusy(bool value)
{
    if (busy_ == value) return;
    busy_ = value;
    emit busyChanged();
}

void Model::setIncoming(const std::optional<Incoming> &offer)
{
    if (incoming_ == offer) return;
    incoming_ = offer;
    emit incomingChanged();
}

void Model::setLanguage(const QString &code)
{
    if (language_ == code) return;
    language_ = code;
    // The new language is the user's choice from now on, and in effect
    // before anyone hears of the change.
    languageChoice_.setChoice(code);
    emit languageChanged();
    detach(commit([code](Saved record) -> std::optional<Saved> {
        record.language = code;
        return record;
    }));
}

void Model::followLanguage()
{
    const QString code = languageChoice_.current();
    if (language_ == code) return;
    language_ = code;
    emit languageChanged();
}

void Model::setDamaged(bool value)
{
    if (damaged_ == value) return;
    damaged_ = value;
    emit damagedChanged();
}

QCoro::Task<std::expected<void, Vault::ReadFailure>> Model::read()
{
    using Result = std::expected<void, Vault::ReadFailure>;
    const QPointer self(this);
    const Vault vault = vault_;
    const auto job = [vault] { return vault.read(); };
    auto record = co_await keychainThread_.run(job);
    if (!self) co_return Result(std::unexpected(ClientError(unavailableText())));
    if (!record) {
        if (std::holds_alternative<Vault::Damaged>(record.error())) setDamaged(true);
        co_return Result(std::unexpected(record.error()));
    }
    // Another program may have erased damaged data or stored a record over it.
    setDamaged(false);
    publish(std::move(*record));
    co_return Result();
}

QCoro::Task<std::expected<void, Vault::ReadFailure>> Model::load()
{
    const QPointer self(this);
    const std::shared_ptr<Turns> turns = turns_;
    co_await Turns::take(turns);
    const Turns::Held held(turns);
    if (!self)
        co_return std::expected<void, Vault::ReadFailure>(std::unexpected(ClientError(unavailableText())));
    auto loaded = co_await read();
    co_return loaded;
}

QCoro::Task<> Model::readAtStart()
{
    const QPointer self(this);
    const auto loaded = co_await load();
    if (self && !loaded) setMessage(failureText(loaded.error()));
}

QCoro::Task<> Model::reloadIfNeeded()
{
    const QPointer self(this);
    const std::shared_ptr<Turns> turns = turns_;
    co_await Turns::take(turns);
    const Turns::Held held(turns);
    if (!self || ready_ || damaged_) co_return;
    const auto loaded = co_await read();
    if (self && (loaded || damaged_)) setMessage({});
}

QCoro::Task<std::expected<void, ClientError>> Model::commit(Change change)
{
    using Result = std::expected<void, ClientError>;
    const QPointer self(this);
    const std::shared_ptr<Turns> turns = turns_;
    co_await Turns::take(turns);
    const Turns::Held held(turns);
    if (!self || !ready_) co_return Result(std::unexpected(ClientError(unavailableText())));

    // Applied on the keychain's thread, to the record stored now.
    const Change normalised = [change = std::move(change)](Saved stored) -> std::optional<Saved> {
        std::optional<Saved> changed = change(std::move(stored));
        if (!changed) return std::nullopt;
        Saved &record = *changed;
        // The selection rests on an existing row, usable or not.
        if (!record.selected || !hasRow(record, *record.selected)) record.selected = firstRowID(record);
        return changed;
    };
    const Vault vault = vault_;
    const auto job = [vault, normalised] { return vault.commit(normalised); };
    auto committed = co_await keychainThread_.run(job);
    if (!self) co_return Result(std::unexpected(ClientError(unavailableText())));
    if (!committed) {
        if (const auto *error = std::get_if<ClientError>(&committed.error()))
            co_return Result(std::unexpected(*error));
        // Another program left data this one cannot read; it is never written over.
        setDamaged(true);
        co_return Result(std::unexpected(ClientError(unavailableText())));
    }
    publish(std::move(*committed));
    co_return Result();
}

void Model::followChanges()
{
    // Notices that come while a read is waiting are answered by that read.
    if (followPending_) return;
    followPending_ = true;
    detach(follow());
}

QCoro::Task<> Model::follow()
{
    const QPointer self(this);
    const std::shared_ptr<Turns> turns = turns_;
    co_await Turns::take(turns);
    const Turns::Held held(turns);
    if (!self) co_return;
    followPending_ = false;
    const bool wasReady = ready_;
    const auto loaded = co_await read();
    // A store that could not be read at first and now can: its message is past.
    if (self && loaded && !wasReady) setMessage({});
}

QCoro::Task<> Model::settled()
{
    const std::shared_ptr<Turns> turns = turns_;
    co_await Turns::take(turns);
    const Turns::Held held(turns);
}

void Model::commitShowingFailure(Change change)
{
    detach(commitShowing(QPointer(this), std::move(change)));
}

void Model::erase()
{
    detach(eraseNow());
}

QCoro::Task<> Model::eraseNow()
{
    const QPointer self(this);
    const std::shared_ptr<Turns> turns = turns_;
    co_await Turns::take(turns);
    const Turns::Held held(turns);
    if (!self || !damaged_) co_return;
    const Vault vault = vault_;
    const auto job = [vault] { return vault.erase(); };
    const auto erased = co_await keychainThread_.run(job);
    if (!self) co_return;
    if (!erased) {
        setMessage(localized("Не удалось удалить сохранённые данные."));
        co_return;
    }
    setDamaged(false);
    const auto loaded = co_await read();
    if (!self) co_return;
    setMessage(loaded ? QString() : failureText(loaded.error()));
}

QList<ServerGroup> Model::groups(const Saved &record) const
{
    QList<ServerGroup> list;
    list.reserve(record.subscriptions.size() + 1);
    if (!record.direct.isEmpty()) {
        ServerGroup own { QStringLiteral("local"), localized("Свои серверы"), std::nullopt, std::nullopt,
            {} };
        own.items.reserve(record.direct.size());
        rows_->beginGroup(own.id, record.direct.size());
        for (const Direct &direct : record.direct) {
            const auto [label, flag] = rows_->texts(direct.config, std::nullopt);
            own.items.append({ RowID::local(direct.id).text(), direct.name, label, flag, true });
        }
        rows_->endGroup();
        list.append(std::move(own));
    }

    const QDateTime now = clock_.now();
    for (const SubscriptionEntry &entry : record.subscriptions) {
        ServerGroup group;
        group.id = uuidText(entry.id);
        group.subscription = entry.id;
        if (entry.profile)
            group.title = entry.profile->subscription.title;
        else if (!entry.origin.host().isEmpty())
            group.title = entry.origin.host();
        else
            group.title = localized("Подписка");
        group.note = stateText(entry, now, languageChoice_.current());
        if (!group.note && entry.profile)
            group.note = localized("Действует до %@", dateText(*entry.expiry()));

        if (entry.profile) {
            const bool usable = entry.active(now);
            const QString prefix = RowID::ofNode(entry.id, QString()).text(); // "sub:ID:"
            group.items.reserve(entry.profile->servers.size());
            rows_->beginGroup(group.id, entry.profile->servers.size());
            for (const NodeInfo &node : entry.profile->servers) {
                const auto [label, flag] = rows_->texts(node.config, node.country);
                QString id; // one allocation: the list is rebuilt on every change
                id.reserve(prefix.size() + node.id.size());
                id.append(prefix).append(node.id);
                group.items.append({ std::move(id), node.name, label, flag, usable });
            }
            rows_->endGroup();
        }
        list.append(std::move(group));
    }
    rows_->finish();
    return list;
}

bool Model::hasServers() const
{
    if (!saved_.direct.isEmpty()) return true;
    for (const SubscriptionEntry &entry : saved_.subscriptions)
        if (entry.profile && !entry.profile->servers.isEmpty()) return true;
    return false;
}

std::optional<ServerItem> Model::selectedItem() const
{
    if (!saved_.selected) return std::nullopt;
    for (const ServerGroup &group : groups())
        for (const ServerItem &item : group.items)
            if (item.id == *saved_.selected) return item;
    return std::nullopt;
}

QStringList Model::usableIDs() const
{
    QStringList ids;
    for (const ServerGroup &group : groups())
        for (const ServerItem &item : group.items)
            if (item.usable) ids << item.id;
    return ids;
}

std::optional<qint64> Model::refreshInterval() const
{
    if (saved_.subscriptions.isEmpty()) return std::nullopt;
    std::optional<qint64> smallest;
    for (const SubscriptionEntry &entry : saved_.subscriptions) {
        if (!entry.profile || !entry.profile->subscription.update_interval) continue;
        const qint64 interval = *entry.profile->subscription.update_interval;
        smallest = smallest ? std::min(*smallest, interval) : interval;
    }
    return RefreshSchedule::interval(smallest);
}

void Model::select(const QString &id)
{
    commitShowingFailure([id](Saved record) -> std::optional<Saved> {
        record.selected = id;
        return record;
    });
}

void Model::setDirectName(const QUuid &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    const QString shortened = leadingCharacters(trimmed, longestDirectName);
    commitShowingFailure([id, shortened](Saved record) -> std::optional<Saved> {
        const auto found = std::find_if(record.direct.begin(), record.direct.end(),
            [&](const Direct &direct) { return direct.id == id; });
        if (found == record.direct.end()) return std::nullopt;
        found->name = shortened;
        return record;
    });
}

void Model::removeDirect(const QUuid &id)
{
    commitShowingFailure([id](Saved record) -> std::optional<Saved> {
        if (!record.direct.removeIf([&](const Direct &direct) { return direct.id == id; }))
            return std::nullopt;
        return record;
    });
}
