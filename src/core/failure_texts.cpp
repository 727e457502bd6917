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
        return screeningText(failure.screening, language);
    case Kind::amneziaParameter:
        return amneziaParameterText(failure.parameter, language);
    }
    // clang-format on
    return {};
}

QString screeningText(ConfigCheck::Failure failure, const QString &language)
{
    // clang-format off
    if (failure == ConfigCheck::Failure::controlCharacter)
        return localizedIn(language, "В конфиге есть управляющие символы (например, нулевой байт), такой конфиг не поддерживается.");
    return localizedIn(language, "Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются.");
    // clang-format on
}

QString amneziaParameterText(const AmneziaParams::Failure &failure, const QString &language)
{
    const std::string_view name = AmneziaParams::name(failure.parameter);
    return localizedIn(language, ConfigCheck::amneziaKey(failure.problem),
        QString::fromLatin1(name.data(), qsizetype(name.size())));
}

QString linkFailureText(SubscriptionLink::Failure failure, const QString &language)
{
    using Failure = SubscriptionLink::Failure;
    switch (failure) {
    case Failure::notHTTPS:
        return localizedIn(language, "Ссылка подписки должна начинаться с https://");
    case Failure::noOrigin:
        return localizedIn(language, "Некорректный адрес.");
    case Failure::malformed:
        break;
    }
    return localizedIn(language, "Ожидается ссылка подписки вида https://…/s/…");
}

QString tuningFailureText(Tuning::Failure failure, const QString &language)
{
    using Failure = Tuning::Failure;
    switch (failure) {
    case Failure::dns:
        return localizedIn(language, "Проверьте адреса DNS в настройках.");
    case Failure::noInterface:
        return localizedIn(language, "В конфиге нет секции [Interface].");
    case Failure::emptySplit:
        return localizedIn(language, "Раздельное туннелирование: список адресов пуст или домены не найдены.");
    }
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
