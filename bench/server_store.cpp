// Writes a record of subscriptions full of servers into a file keychain
// folder, for desktop_bench.py to start pelno with: the servers have no
// cached configuration (as before anyone connects), so the store stays small
// and what the running program holds per server shows.
//
// Usage: server_store FOLDER SUBSCRIPTIONS SERVERS_EACH
#include "core/vault.h"
#include "platform/linux/file_keychain.h"
#include "records/saved.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: server_store FOLDER SUBSCRIPTIONS SERVERS_EACH\n");
        return 2;
    }
    static const char *const countries[] = { "de", "nl", "fi", "us", "gb", "fr", "se", "pl", "jp", "sg" };
    const int subscriptions = QByteArray(argv[2]).toInt(), servers = QByteArray(argv[3]).toInt();
    Saved record;
    for (int s = 0; s < subscriptions; ++s) {
        SubscriptionEntry entry;
        entry.id = QUuid::createUuid();
        entry.origin = QUrl(QStringLiteral("https://sub%1.example.net").arg(s));
        entry.token = QStringLiteral("token");
        entry.key = QByteArray(32, 'k');
        RemoteProfile profile;
        profile.subscription.title = QStringLiteral("Подписка %1").arg(s);
        profile.subscription.expires_at = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
        profile.subscription.update_interval = 3600;
        for (int n = 0; n < servers; ++n)
            profile.servers.append({ QString::number(n + 1), QStringLiteral("Сервер %1").arg(n + 1),
                QString::fromLatin1(countries[n % 10]), std::nullopt });
        entry.profile = std::move(profile);
        entry.refreshedAt = QDateTime::currentDateTimeUtc();
        record.subscriptions.append(std::move(entry));
    }
    FileKeychain keychain { QString::fromLocal8Bit(argv[1]) };
    const QByteArray data = record.encoded();
    const auto status = keychain.add(Vault::service, Vault::account, data);
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(status.description));
        return 1;
    }
    std::printf("%lld bytes\n", static_cast<long long>(data.size()));
    return 0;
}
