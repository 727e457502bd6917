#include "platform/linux/secret_service_keychain.h"

#include "platform/linux/file_keychain.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/secret_service_watch.h"

#include <QFileInfo>
#include <memory>
#include <mutex>
#include <set>
#include <variant>

// GLib names struct members "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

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

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

Keychain::Status failure(GError *raw)
{
    Error error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return { Keychain::notAvailable, SecretServiceKeychain::interruptedText };
    // A daemon that went away leaves libsecret holding a dead session; start
    // afresh on the next call.
    secret_service_disconnect();
    return { Keychain::notAvailable, QString::fromUtf8(error ? error->message : "Secret Service failure") };
}

// Looks the item up; a null value without an error means there is none.
Value lookup(const QString &service, const QString &account, GCancellable *cancel, GError **error)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    return Value(secret_password_lookup_binary_sync(
        &schema, cancel, error, "service", s.constData(), "account", a.constData(), nullptr));
}

Keychain::Status store(
    const QString &service, const QString &account, const QByteArray &data, GCancellable *cancel)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    Value value(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
    GError *error = nullptr;
    // Storing replaces an item with the same attributes in the default collection.
    if (!secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, label, value.get(), cancel,
            &error, "service", s.constData(), "account", a.constData(), nullptr))
        return failure(error);
    SecretServiceWatch::changedHere(service, account);
    return {};
}

// Whether the item exists, or the failure that kept us from knowing.
std::variant<bool, Keychain::Status> present(
    const QString &service, const QString &account, GCancellable *cancel)
{
    GError *error = nullptr;
    Value value = lookup(service, account, cancel, &error);
    if (error) return failure(error);
    return bool(value);
}

} // namespace

class SecretServiceKeychain::Calls {
public:
    // One call in progress, registered while it lives.
    class Call {
    public:
        explicit Call(Calls &calls)
            : calls_(calls)
            , cancel_(g_cancellable_new())
        {
            std::lock_guard guard(calls_.mutex_);
            calls_.running_.insert(cancel_);
        }
        ~Call()
        {
            {
                std::lock_guard guard(calls_.mutex_);
                calls_.running_.erase(cancel_);
            }
            g_object_unref(cancel_);
        }
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;
        GCancellable *cancel() const { return cancel_; }

    private:
        Calls &calls_;
        GCancellable *cancel_;
    };

    void cancelAll()
    {
        std::lock_guard guard(mutex_);
        for (GCancellable *cancel : running_)
            g_cancellable_cancel(cancel);
    }

private:
    std::mutex mutex_;
    std::set<GCancellable *> running_;
};

SecretServiceKeychain::SecretServiceKeychain()
    : SecretServiceKeychain(lockPathFor(qgetenv("XDG_RUNTIME_DIR"), FileKeychain::defaultFolder()))
{
}

SecretServiceKeychain::SecretServiceKeychain(QString lockPath)
    : lockPath_(std::move(lockPath))
    , calls_(std::make_unique<Calls>())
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
    GError *error = nullptr;
    Value value = lookup(service, account, call.cancel(), &error);
    if (error) return { failure(error), {} };
    if (!value) return { { itemNotFound, {} }, {} };
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return { {}, QByteArray(bytes, qsizetype(length)) };
}

Keychain::Status SecretServiceKeychain::update(
    const QString &service, const QString &account, const QByteArray &data)
{
    const Calls::Call call(*calls_);
    const auto found = present(service, account, call.cancel());
    if (const auto *status = std::get_if<Status>(&found)) return *status;
    if (!std::get<bool>(found)) return { itemNotFound, {} };
    return store(service, account, data, call.cancel());
}

Keychain::Status SecretServiceKeychain::add(
    const QString &service, const QString &account, const QByteArray &data)
{
    const Calls::Call call(*calls_);
    const auto found = present(service, account, call.cancel());
    if (const auto *status = std::get_if<Status>(&found)) return *status;
    if (std::get<bool>(found)) return { duplicateItem, QStringLiteral("The item already exists") };
    return store(service, account, data, call.cancel());
}

Keychain::Status SecretServiceKeychain::remove(const QString &service, const QString &account)
{
    const Calls::Call call(*calls_);
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        &schema, call.cancel(), &error, "service", s.constData(), "account", a.constData(), nullptr);
    if (error) return failure(error);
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
    // Without an address GLib would try to launch a bus of its own through X11.
    const QByteArray address = sessionAddress(busAddress, runtimeFolder);
    if (address.isEmpty()) return false;

    // A connection of its own to exactly this address, closed after the question.
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(address.constData(),
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        return false;
    }
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    gboolean owned = false;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}
