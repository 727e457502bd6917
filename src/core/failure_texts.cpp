#include "core/failure_texts.h"

#include "text/localized.h"

#include <QJsonParseError>

QString profileFailureText(const ProfileFailure &failure, const QString &language)
{
    using Kind = ProfileFailure::Kind;
    // clang-format off
    switch (failure.kind) {
    case Kind::tooLarge:
        return localizedIn(language, "Слишком большой профиль.");
    case Kind::malformedKey:
        return localizedIn(language, "Некорректный ключ vpn://.");
    case Kind::unknownKeyFormat:
        return localizedIn(language, "Неизвестный формат ключа AmneziaVPN.");
    case Kind::damagedKey:
        return localizedIn(language, "Ключ AmneziaVPN повреждён.");
    case Kind::notJSON: {
        // Qt's own description of the parse error, as Qt words it.
        QJsonParseError error;
        error.error = failure.json;
        return error.errorString();
    }
    case Kind::notClientKey:
        return localizedIn(language, "Ожидается клиентский ключ AmneziaVPN.");
    case Kind::subscriptionKey:
        return localizedIn(language, "Это ключ подписки Amnezia Premium/Free. Он требует обращения к сервису Amnezia и здесь не поддерживается — используйте ключ своего сервера.");
    case Kind::fullAccessKey:
        return localizedIn(language, "Это ключ полного доступа к серверу: в нём нет клиентского конфига. В AmneziaVPN откройте «Поделиться» → «Подключение» и создайте ключ для устройства.");
    case Kind::noTunnelProfile:
        return localizedIn(language, "В ключе нет профиля AmneziaWG или WireGuard. Другие протоколы AmneziaVPN не поддерживаются.");
    case Kind::keys:
        return localizedIn(language, "Проверьте PrivateKey и PublicKey в конфиге.");
    case Kind::missingField:
        return localizedIn(language, "В конфиге отсутствует поле %@", failure.field);
    case Kind::screening:
        return localizedIn(language, ConfigCheck::key(failure.screening));
    case Kind::amneziaParameter: {
        const std::string_view name = AmneziaParams::name(failure.parameter.parameter);
        return localizedIn(language, ConfigCheck::amneziaKey(failure.parameter.problem),
            QString::fromLatin1(name.data(), qsizetype(name.size())));
    }
    }
    // clang-format on
    return {};
}

QString unusableText(SubscriptionEntry::Unusable reason, const QString &language)
{
    using Unusable = SubscriptionEntry::Unusable;
    switch (reason) {
    case Unusable::unknownDevice:
        return localizedIn(language, "Сервис не узнал устройство");
    case Unusable::accessDenied:
        return localizedIn(language, "Сервис отказал в доступе");
    case Unusable::trafficExhausted:
        return localizedIn(language, "Трафик израсходован");
    case Unusable::expired:
        break;
    }
    return localizedIn(language, "Срок подписки истёк");
}

std::optional<QString> stateText(
    const SubscriptionEntry &entry, const QDateTime &now, const QString &language)
{
    const auto reason = entry.unusable(now);
    if (!reason) return std::nullopt;
    return unusableText(*reason, language);
}
