#pragma once

#include "async/serial_worker.h"
#include "core/vault.h"
#include "platform/keychain.h"
#include "records/clock.h"
#include "records/errors.h"
#include "records/saved.h"
#include "records/tunnel_secret.h"
#include "service/service_transport.h"
#include "text/interface_language.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkAccessManager;
namespace Tuning {
struct Sources;
}

// A text offered for import, waiting for the add screen.
struct Incoming {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString name MEMBER name)
public:
    QUuid id;
    QString text;
    QString name;
    bool operator==(const Incoming &) const = default;
};

// One selectable server row. Ids: "local:" + profile id, or "sub:" +
// subscription id + ":" + node id (node ids may hold ":", so a "sub:" id is
// split at its first two colons only). UUIDs are upper-case canonical text.
struct ServerItem {
    QString id;
    QString name;
    QString proto;
    QString flag;
    bool usable = true;
    bool operator==(const ServerItem &) const = default;
};

// One section of the server list: the own servers ("local") or a subscription.
struct ServerGroup {
    QString id;
    QString title;
    std::optional<QString> note;
    std::optional<QUuid> subscription;
    QList<ServerItem> items;
    bool operator==(const ServerGroup &) const = default;
};

// A server made ready to connect: its display name, what the tunnel receives,
// and the seconds the service asked to wait before starting it.
struct PreparedTunnel {
    QString name;
    TunnelSecret secret;
    qint64 wait = 0;
    // Split-tunnel domains whose addresses the tunnel follows, and the
    // networks their addresses of this connection gave.
    QStringList followed;
    QStringList followedRoutes;
    bool followedKeptOut = false; // split "all but these": their addresses stay out of the tunnel
    bool operator==(const PreparedTunnel &) const = default;
};

// The flag emoji of a two-letter country code; a globe for anything else.
QString countryFlag(const std::optional<QString> &code);

// The one central store of a program. It holds the saved record and
// publishes a change only after it was stored: what observers see always
// equals a record that was stored. Other programs of the user share the
// vault: each commit applies its change to the stored record under their
// common lock, and a change stored by another program is read and published
// within a second. The keychain is called on a worker thread (an unlock
// prompt must not freeze the windows), one call at a time in the order asked;
// reads, commits and erases each wait for the ones before them to be published.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The screens read what they show of the record, not the record.
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY savedChanged)
    Q_PROPERTY(bool hasServers READ hasServers NOTIFY savedChanged)
    Q_PROPERTY(bool hasSubscriptions READ hasSubscriptions NOTIFY savedChanged)
    Q_PROPERTY(bool hasIncoming READ hasIncoming NOTIFY incomingChanged)
    // Empty while there is none.
    Q_PROPERTY(Incoming incoming READ incomingOffer NOTIFY incomingChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool damaged READ damaged NOTIFY damagedChanged)

public:
    // The waits and sources the store works with; tests shorten and replace them.
    struct Timing {
        // The longest wait for an answer of the subscription service.
        std::chrono::milliseconds request = ServiceTransport::defaultTimeout;
        // Where split-tunnel domains are resolved; null: the product's resolvers.
        std::shared_ptr<const Tuning::Sources> resolution;
    };

    // Starts reading the vault at once (not ready until it answers); a failure
    // other than damaged data becomes `message`. The store reads and sets the
    // interface-language choice it is given.
    Model(Keychain &keychain, const Clock &clock, InterfaceLanguage &language, QObject *parent = nullptr);
    Model(Keychain &keychain, const Clock &clock, InterfaceLanguage &language, Timing timing,
        QObject *parent = nullptr);
    ~Model() override;

    // Published state.
    const Saved &saved() const { return saved_; }
    const QString &message() const { return message_; }
    void setMessage(const QString &text);
    bool busy() const { return busy_; }
    void setBusy(bool value);
    const std::optional<Incoming> &incoming() const { return incoming_; }
    bool hasIncoming() const { return incoming_.has_value(); }
    Incoming incomingOffer() const { return incoming_.value_or(Incoming {}); }
    // Lets go of the offer once the add sheet has taken it.
    Q_INVOKABLE void clearIncoming() { setIncoming(std::nullopt); }
    QString selectedID() const { return saved_.selected.value_or(QString()); }
    bool hasServers() const;
    bool hasSubscriptions() const { return !saved_.subscriptions.isEmpty(); }
    void setIncoming(const std::optional<Incoming> &offer);
    // Files opened with the program: the window reads them as dropped files
    // (text or QR code images) and offers or adds what they hold.
    void offerFiles(const QList<QUrl> &files) { emit filesOffered(files); }
    const QString &language() const { return language_; }
    // A new language is taken as the user's choice and stored.
    void setLanguage(const QString &code);
    InterfaceLanguage &interfaceLanguage() const { return languageChoice_; }
    bool ready() const { return ready_; }
    bool damaged() const { return damaged_; }

    // The HTTP session for the subscription service: no cache, no stored
    // cookies or credentials, redirects never followed.
    QNetworkAccessManager &session() const { return *session_; }
    const Clock &clock() const { return clock_; }

    // Reading and writing the vault.
    // A change to the saved record: given the newest record, the one to store,
    // or nothing when there is nothing to change.
    using Change = std::function<std::optional<Saved>(Saved)>;
    QCoro::Task<std::expected<void, Vault::ReadFailure>> load();
    // Reads again while neither ready nor damaged.
    QCoro::Task<> reloadIfNeeded();
    // Applies the change to the stored record (as the commits before it, of
    // this program or another, left it), keeps the selection on an existing
    // row, writes, then publishes the record stored.
    QCoro::Task<std::expected<void, ClientError>> commit(Change change);
    // Ends when everything asked of the vault before it has been published.
    QCoro::Task<> settled();
    // Deletes unreadable stored data and starts afresh; only while damaged.
    Q_INVOKABLE void erase();

    // The server list.
    QList<ServerGroup> groups(const Saved &record) const;
    QList<ServerGroup> groups() const { return groups(saved_); }
    std::optional<ServerItem> selectedItem() const;
    QStringList usableIDs() const;
    // Seconds between refreshes of the subscriptions; absent without any.
    std::optional<qint64> refreshInterval() const;

    // While a tunnel runs, the server it carries: adding servers then leaves
    // the selection there, so the home card never names as connected a server
    // the tunnel does not carry. Choosing a server (select) still moves it.
    void holdSelection(std::optional<QString> carried) { held_ = std::move(carried); }
    const std::optional<QString> &heldSelection() const { return held_; }

    // Editing the list; failures go to `message`. Each is published once stored.
    void select(const QString &id);
    void setDirectName(const QUuid &id, const QString &name);
    void removeDirect(const QUuid &id);

    // Operations of the other parts of the store are declared below, grouped
    // by the file that defines them.

    // The subscription service (core/subscriptions.cpp).
    // A server's configuration for this device and the wait the service asked for.
    struct NodeConfig {
        QString config;
        qint64 wait = 0;
        bool operator==(const NodeConfig &) const = default;
    };
    QCoro::Task<ServiceTransport::Response> request(
        QUrl url, QString token, std::optional<QMap<QString, QString>> body);
    QCoro::Task<> addSubscription(QString link);
    // Never fails; the interface hears of problems through `message`, never of
    // an unreachable service. The result is for whoever asked for the refresh:
    // nothing when the subscription was refreshed (a profile or a lapse was
    // taken), else why not, naming it.
    QCoro::Task<std::optional<QString>> refreshSubscription(SubscriptionEntry entry);
    QCoro::Task<> refreshNow(SubscriptionEntry entry);
    // Absent when the service cannot be reached or fails: the cached configuration may serve.
    QCoro::Task<std::optional<NodeConfig>> connectNode(SubscriptionEntry entry, NodeInfo node);
    std::optional<std::pair<SubscriptionEntry, NodeInfo>> findNode(const QString &id) const;
    void removeSubscription(const QUuid &id);
    std::optional<SubscriptionEntry> subscription(const QUuid &id) const;

    // Adding profiles (core/adding.cpp).
    void open(const QUrl &url);
    QCoro::Task<bool> add(QString text, QString name);

    // Connection preparation (core/prepare.cpp).
    // Throws ClientError with the text the user reads.
    QCoro::Task<PreparedTunnel> prepare(QString id);

signals:
    void filesOffered(const QList<QUrl> &files);
    void savedChanged();
    void messageChanged();
    void busyChanged();
    void incomingChanged();
    void languageChanged();
    void readyChanged();
    void damagedChanged();

private:
    // Publishes a record read or written: the record and readiness change
    // before either is announced, and the stored language takes effect.
    void publish(Saved record);
    void setDamaged(bool value);
    // Follows the interface language without storing anything.
    void followLanguage();
    // Commits on the user's behalf: a failure becomes `message`.
    void commitShowingFailure(Change change);
    // Reads the vault within a turn already taken.
    QCoro::Task<std::expected<void, Vault::ReadFailure>> read();
    QCoro::Task<> readAtStart();
    // Another program may have changed the stored record: it is read again.
    void followChanges();
    QCoro::Task<> follow();
    QCoro::Task<> eraseNow();

    struct DeviceIdentity {
        QByteArray key;
        QMap<QString, QString> details;
    };
    QCoro::Task<DeviceIdentity> prepareIdentity();
    QCoro::Task<> probeOlderBindings(SubscriptionEntry added, QList<SubscriptionEntry> older);

    const Timing timing_;

    // Texts of rows that are costly to derive, kept between list builds.
    struct RowCache;
    std::unique_ptr<RowCache> rows_;

    const Clock &clock_;
    InterfaceLanguage &languageChoice_;
    Vault vault_;
    // Whose turn it is with the vault; shared with the commits in flight.
    struct Turns;
    std::shared_ptr<Turns> turns_;
    // Declared after what its jobs use: it goes first and waits for them, a
    // while; a call that does not end, even interrupted, is left behind.
    SerialWorker keychainThread_;
    // Shared with the requests out: a reply outlives the store that asked for it.
    std::shared_ptr<QNetworkAccessManager> session_;

    Saved saved_;
    QString message_;
    bool busy_ = false;
    std::optional<QString> held_;
    std::optional<Incoming> incoming_;
    QString language_;
    bool ready_ = false;
    bool damaged_ = false;
    bool followPending_ = false;
    // Declared last: it goes first, so no notice comes while the store goes.
    std::unique_ptr<Keychain::Watch> watch_;
};
