#include "app/language.h"
#include "core/errors.h"
#include "core/model.h"
#include "formats/subscription_link.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>

namespace {

constexpr qint64 largestFile = 1024 * 1024;

std::optional<QString> fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(largestFile + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > largestFile) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

void Model::open(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const auto text = fileText(path);
        if (!text) {
            setMessage(localized("Не удалось прочитать файл."));
            return;
        }
        setIncoming(Incoming { QUuid::createUuid(), *text, QFileInfo(path).completeBaseName() });
        return;
    }
    const QString absolute = url.toString();
    if (SubscriptionLink::unwrapDeepLink(absolute))
        setIncoming(Incoming { QUuid::createUuid(), absolute, localized("Мой сервер") });
}

QCoro::Task<bool> Model::add(QString text, QString name)
{
    if (busy()) co_return false;
    setBusy(true);
    const auto done = [this](bool result) {
        setBusy(false);
        return result;
    };

    QString offer = text.trimmed();
    if (const auto link = SubscriptionLink::unwrapDeepLink(offer)) offer = *link;

    if (offer.startsWith(QLatin1String("https://")) || offer.startsWith(QLatin1String("http://"))) {
        try {
            co_await addSubscription(offer);
        } catch (...) {
            setMessage(errorText(std::current_exception()));
            co_return done(false);
        }
        co_return done(true);
    }

    const auto profiles = Direct::profiles(offer, name);
    if (!profiles) {
        setMessage(profiles.error().message);
        co_return done(false);
    }
    Saved copy = saved();
    std::optional<QUuid> first;
    for (const Direct &profile : *profiles) {
        const bool present = std::any_of(copy.direct.cbegin(), copy.direct.cend(),
            [&](const Direct &own) { return own.config == profile.config; });
        if (present) continue;
        copy.direct.append(profile);
        if (!first) first = profile.id;
    }
    if (first) copy.selected = QStringLiteral("local:") + first->toString(QUuid::WithoutBraces).toUpper();
    if (auto committed = commit(copy); !committed) {
        setMessage(committed.error().message);
        co_return done(false);
    }
    setMessage(first ? QString() : localized("Этот профиль уже добавлен."));
    co_return done(true);
}
