#include "formats/config_check.h"
#include "tunneld/failure.h"
#include "tunneld/wg_config.h"

// The keys are marked for the translation table here and worded later, in the
// language of the configuration concerned.

namespace Failures {

TunnelFailure malformedRequest()
{
    return { FailureCode::MalformedRequest, QT_TRANSLATE_NOOP("Pelno", "Служба туннеля не поняла запрос.") };
}

TunnelFailure requestTooLong()
{
    return { FailureCode::RequestTooLong,
        QT_TRANSLATE_NOOP("Pelno", "Запрос к службе туннеля слишком длинный.") };
}

TunnelFailure unknownOperation()
{
    return { FailureCode::UnknownOperation,
        QT_TRANSLATE_NOOP("Pelno", "Служба туннеля не знает такой операции.") };
}

TunnelFailure tooManyConnections()
{
    return { FailureCode::TooManyConnections,
        QT_TRANSLATE_NOOP("Pelno", "Служба туннеля не принимает новое соединение: открыто слишком много.") };
}

TunnelFailure storageFull(qint64 configurations, qint64 kibibytes)
{
    // clang-format off
    return { FailureCode::StorageFull, QT_TRANSLATE_NOOP("Pelno", "Конфигурация не сохранена: служба туннеля хранит для одного пользователя не больше %lld конфигураций общим объёмом до %lld КиБ."), { configurations, kibibytes } };
    // clang-format on
}

TunnelFailure notSaved()
{
    return { FailureCode::StepFailed,
        QT_TRANSLATE_NOOP("Pelno", "Служба туннеля не смогла сохранить конфигурацию.") };
}

TunnelFailure noConfiguration()
{
    return { FailureCode::NoConfiguration, QT_TRANSLATE_NOOP("Pelno", "Конфигурация VPN не найдена.") };
}

TunnelFailure otherUserTunnel()
{
    return { FailureCode::OtherUserTunnel,
        QT_TRANSLATE_NOOP("Pelno", "Туннель уже запущен другим пользователем этого компьютера.") };
}

TunnelFailure noSecret()
{
    return { FailureCode::NoSecret,
        QT_TRANSLATE_NOOP("Pelno", "Службе туннеля не передан профиль подключения.") };
}

TunnelFailure config(const WgConfigFailure &failure)
{
    switch (failure.kind) {
    case WgConfigFailure::Hooks:
        // clang-format off
        return { FailureCode::ScriptHooks, QT_TRANSLATE_NOOP("Pelno", "Конфигурация содержит команды PreUp, PostUp, PreDown или PostDown, служба туннеля их не выполняет.") };
        // clang-format on
    case WgConfigFailure::NoPrivateKey:
        return { FailureCode::NoPrivateKey,
            QT_TRANSLATE_NOOP("Pelno", "В конфигурации нет закрытого ключа.") };
    case WgConfigFailure::NoAddress:
        return { FailureCode::NoAddress,
            QT_TRANSLATE_NOOP("Pelno", "В конфигурации нет адреса интерфейса.") };
    case WgConfigFailure::NoPeer:
        return { FailureCode::NoPeer,
            QT_TRANSLATE_NOOP("Pelno", "В конфигурации нет сервера (раздела Peer с ключом).") };
    case WgConfigFailure::ControlCharacter:
        // clang-format off
        return { FailureCode::ControlCharacter, QT_TRANSLATE_NOOP("Pelno", "В строке %lld конфигурации есть управляющий символ (например, нулевой байт), служба туннеля такую конфигурацию не принимает."), { qint64(failure.line) } };
        // clang-format on
    case WgConfigFailure::AmneziaParameter: {
        const std::string_view name = AmneziaParams::name(failure.amnezia.parameter);
        return { FailureCode::AmneziaParameter, ConfigCheck::amneziaKey(failure.amnezia.problem),
            { QString::fromLatin1(name.data(), qsizetype(name.size())) } };
    }
    case WgConfigFailure::BadLine:
        break;
    }
    return { FailureCode::BadConfigLine, QT_TRANSLATE_NOOP("Pelno", "Ошибка в строке %lld конфигурации."),
        { qint64(failure.line) } };
}

// By its place in the list, never its text: the text may hold anything, line breaks too.
TunnelFailure badExcludedNetwork(qint64 position)
{
    return { FailureCode::BadConfigLine,
        QT_TRANSLATE_NOOP("Pelno", "Неверная сеть номер %lld в списке исключений."), { position } };
}

TunnelFailure stepFailed(QString step, QString detail)
{
    QString text = detail.isEmpty() ? std::move(step) : step + QStringLiteral(": ") + detail;
    return { FailureCode::StepFailed, QT_TRANSLATE_NOOP("Pelno", "Не удалось настроить туннель: %@"),
        { std::move(text) } };
}

TunnelFailure hostNotFound(QString host)
{
    return { FailureCode::HostNotFound, QT_TRANSLATE_NOOP("Pelno", "Не удалось найти адрес сервера %@."),
        { std::move(host) } };
}

TunnelFailure amneziaMissing()
{
    return { FailureCode::AmneziaMissing,
        QT_TRANSLATE_NOOP("Pelno", "Для этой конфигурации нужен amneziawg-go, а он не установлен.") };
}

TunnelFailure engineNotReady()
{
    return { FailureCode::EngineNotReady, QT_TRANSLATE_NOOP("Pelno", "Движок туннеля не запустился.") };
}

TunnelFailure engineStopped()
{
    return { FailureCode::EngineStopped,
        QT_TRANSLATE_NOOP("Pelno", "Движок туннеля неожиданно завершился.") };
}

TunnelFailure stoppedWhileStarting()
{
    return { FailureCode::StoppedWhileStarting,
        QT_TRANSLATE_NOOP("Pelno", "Туннель остановлен до подключения.") };
}

TunnelFailure killSwitchMissing()
{
    // clang-format off
    return { FailureCode::KillSwitchMissing, QT_TRANSLATE_NOOP("Pelno", "Для блокировки интернета без VPN нужна программа nft из пакета nftables, а она не установлена.") };
    // clang-format on
}

TunnelFailure heldByKillSwitch()
{
    // clang-format off
    return { FailureCode::HeldByKillSwitch, QT_TRANSLATE_NOOP("Pelno", "Сеть удерживает блокировка интернета без VPN другого пользователя этого компьютера: туннель не запущен. Снять её может этот пользователь или администратор (root), отключив VPN.") };
    // clang-format on
}

TunnelFailure tooManyNetworks(qint64 limit)
{
    // clang-format off
    return { FailureCode::TooManyNetworks, QT_TRANSLATE_NOOP("Pelno", "Слишком много сетей для одного туннеля: служба туннеля принимает не больше %lld (адреса туннеля, исключения и адреса доменов вместе)."), { limit } };
    // clang-format on
}

TunnelFailure unanswered()
{
    return { FailureCode::Unanswered,
        QT_TRANSLATE_NOOP("Pelno", "Сервер не отвечает. Выберите другой сервер.") };
}

} // namespace Failures
