#include "platform/linux/secret_service_keychain.h"

#include "platform/linux/file_keychain.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/secret_service_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUuid>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>

// After the Qt headers: it undefines Qt's "signals" for GLib's.
#include "platform/linux/secret_library.h"

namespace {

const SecretSchema schema = {
    "org.pelno.Pelno.Secret",
    SECRET_SCHEMA_NONE,
    { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, {} } },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const char *const label = "Pelno";

// Released through the library they came from.
using Error = std::unique_ptr<GError, decltype(SecretLibrary::g_error_free)>;
using Value = std::unique_ptr<SecretValue, decltype(SecretLibrary::secret_value_unref)>;

Keychain::Status failure(const SecretLibrary &secret, GError *raw)
{
    const Error error(raw, secret.g_error_free);
    if (error && secret.g_error_matches(error.get(), secret.g_io_error_quark(), G_IO_ERROR_CANCELLED))
        return { Keychain::notAvailable, SecretServiceKeychain::interruptedText };
    // A daemon that went away leaves libsecret holding a dead session; start
    // afresh on the next call.
    secret.secret_service_disconnect();
    return { Keychain::notAvailable, QString::fromUtf8(error ? error->message : "Secret Service failure") };
}

// Looks the item up; a null value without an error means there is none.
Value lookup(const SecretLibrary &secret, const QString &service, const QString &account,
    GCancellable *cancel, GError **error)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    return Value(secret.secret_password_lookup_binary_sync(
                     &schema, cancel, error, "service", s.constData(), "account", a.constData(), nullptr),
        secret.secret_value_unref);
}

Keychain::Status store(const SecretLibrary &secret, const QString &service, const QString &account,
    const QByteArray &data, GCancellable *cancel)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const Value value(secret.secret_value_new(data.constData(), data.size(), "application/octet-stream"),
        secret.secret_value_unref);
    GError *error = nullptr;
    // Storing replaces an item with the same attributes in the default collection.
    if (!secret.secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, label, value.get(),
            cancel, &error, "service", s.constData(), "account", a.constData(), nullptr))
        return failure(secret, error);
    SecretServiceWatch::changedHere(service, account);
    return {};
}

// Whether the item exists, or the failure that kept us from knowing.
std::variant<bool, Keychain::Status> present(
    const SecretLibrary &secret, const QString &service, const QString &account, GCancellable *cancel)
{
    GError *error = nullptr;
    const Value value = lookup(secret, service, account, cancel, &error);
    if (error) return failure(secret, error);
    return bool(value);
}

} // namespace

class SecretServiceKeychain::Calls {
public:
    explicit Calls(QByteArray libraryFile)
        : libraryFile_(std::move(libraryFile))
    {
    }

    // One call in progress, registered while it lives. Its library is null
    // when libsecret cannot be loaded; `failure` then says why.
    class Call {
    public:
        explicit Call(Calls &calls)
            : calls_(calls)
            , secret_(calls.library())
        {
            if (!secret_) return;
            cancel_ = secret_->g_cancellable_new();
            std::lock_guard guard(calls_.mutex_);
            calls_.running_.insert(cancel_);
        }
        ~Call()
        {
            if (!cancel_) return;
            {
                std::lock_guard guard(calls_.mutex_);
                calls_.running_.erase(cancel_);
            }
            secret_->g_object_unref(cancel_);
        }
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;
        const SecretLibrary *secret() const { return secret_; }
        Status failure() const { return { notAvailable, calls_.failure_ }; }
        GCancellable *cancel() const { return cancel_; }

    private:
        Calls &calls_;
        const SecretLibrary *secret_;
        GCancellable *cancel_ = nullptr;
    };

    void cancelAll()
    {
        std::lock_guard guard(mutex_);
        // A call is registered only once the library is loaded.
        for (GCancellable *cancel : running_)
            library_->g_cancellable_cancel(cancel);
    }

private:
    // Loaded at the first call, once for all the threads that call. (A lock
    // rather than std::call_once, whose thread-local state would add the
    // dynamic loader to the programs' needed libraries.)
    const SecretLibrary *library()
    {
        std::lock_guard guard(loading_);
        if (!tried_) {
            tried_ = true;
            auto opened = SecretLibrary::open(libraryFile_.constData());
            if (opened)
                library_ = *opened;
            else
                failure_ = opened.error();
        }
        return library_ ? &*library_ : nullptr;
    }

    const QByteArray libraryFile_;
    std::mutex loading_;
    bool tried_ = false;
    std::optional<SecretLibrary> library_;
    QString failure_;
    std::mutex mutex_;
    std::set<GCancellable *> running_;
};

SecretServiceKeychain::SecretServiceKeychain()
    : SecretServiceKeychain(lockPathFor(qgetenv("XDG_RUNTIME_DIR"), FileKeychain::defaultFolder()))
{
}

SecretServiceKeychain::SecretServiceKeychain(QString lockPath, QByteArray libraryFile)
    : lockPath_(std::move(lockPath))
    , calls_(std::make_unique<Calls>(std::move(libraryFile)))
{
}

SecretServiceKeychain::~SecretServiceKeychain() = default;

void SecretServiceKeychain::interrupt()
{
    calls_->cancelAll();
}

QString SecretServiceKeychain::lockPathFor(const QByteArray &runtimeFolder, const QString &fileFolder)
{
    if (!runtimeFolder.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtimeFolder)).isDir())
        return QString::fromLocal8Bit(runtimeFolder) + QStringLiteral("/pelno-store.lock");
    return fileFolder + QStringLiteral("/secret-service.lock");
}

std::expected<std::unique_ptr<Keychain::Lock>, Keychain::Status> SecretServiceKeychain::lock()
{
    return FileLock::take(lockPath_);
}

std::unique_ptr<Keychain::Watch> SecretServiceKeychain::watch(
    const QString &service, const QString &account, std::function<void()> changed)
{
    const QByteArray address
        = sessionAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"));
    if (address.isEmpty()) return nullptr;
    auto watch = std::make_unique<SecretServiceWatch>(
        QString::fromLocal8Bit(address), service, account, std::move(changed));
    if (!watch->connected()) return nullptr;
    return watch;
}

Keychain::Reading SecretServiceKeychain::read(const QString &service, const QString &account)
{
    const Calls::Call call(*calls_);
    if (!call.secret()) return { call.failure(), {} };
    const SecretLibrary &secret = *call.secret();
    GError *error = nullptr;
    const Value value = lookup(secret, service, account, call.cancel(), &error);
    if (error) return { failure(secret, error), {} };
    if (!value) return { { itemNotFound, {} }, {} };
    gsize length = 0;
    const gchar *bytes = secret.secret_value_get(value.get(), &length);
    return { {}, QByteArray(bytes, qsizetype(length)) };
}

Keychain::Status SecretServiceKeychain::update(
    const QString &service, const QString &account, const QByteArray &data)
{
    const Calls::Call call(*calls_);
    if (!call.secret()) return call.failure();
    const auto found = present(*call.secret(), service, account, call.cancel());
    if (const auto *status = std::get_if<Status>(&found)) return *status;
    if (!std::get<bool>(found)) return { itemNotFound, {} };
    return store(*call.secret(), service, account, data, call.cancel());
}

Keychain::Status SecretServiceKeychain::add(
    const QString &service, const QString &account, const QByteArray &data)
{
    const Calls::Call call(*calls_);
    if (!call.secret()) return call.failure();
    const auto found = present(*call.secret(), service, account, call.cancel());
    if (const auto *status = std::get_if<Status>(&found)) return *status;
    if (std::get<bool>(found)) return { duplicateItem, QStringLiteral("The item already exists") };
    return store(*call.secret(), service, account, data, call.cancel());
}

Keychain::Status SecretServiceKeychain::remove(const QString &service, const QString &account)
{
    const Calls::Call call(*calls_);
    if (!call.secret()) return call.failure();
    const SecretLibrary &secret = *call.secret();
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret.secret_password_clear_sync(
        &schema, call.cancel(), &error, "service", s.constData(), "account", a.constData(), nullptr);
    if (error) return failure(secret, error);
    if (removed) SecretServiceWatch::changedHere(service, account);
    return removed ? Status {} : Status { itemNotFound, {} };
}

bool SecretServiceKeychain::answers()
{
    return answers(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"));
}

QByteArray SecretServiceKeychain::sessionAddress(
    const QByteArray &busAddress, const QByteArray &runtimeFolder)
{
    if (!busAddress.isEmpty()) return busAddress;
    const QString socket = QString::fromLocal8Bit(runtimeFolder) + QStringLiteral("/bus");
    if (runtimeFolder.isEmpty() || !QFileInfo::exists(socket)) return {};
    return "unix:path=" + socket.toLocal8Bit();
}

bool SecretServiceKeychain::answers(const QByteArray &busAddress, const QByteArray &runtimeFolder)
{
    const QByteArray address = sessionAddress(busAddress, runtimeFolder);
    if (address.isEmpty()) return false;

    // A connection of its own to exactly this address, closed after the
    // question. Through Qt's D-Bus: asking does not load libsecret.
    const QString name
        = QStringLiteral("pelno-answers-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool owned = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(address), name);
        if (bus.isConnected()) {
            QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("NameHasOwner"));
            ask << QStringLiteral("org.freedesktop.secrets");
            const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
            owned = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
                && reply.arguments().constFirst().toBool();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return owned;
}
