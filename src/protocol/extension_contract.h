#pragma once

#include <QByteArray>
#include <QString>

// What the application and the tunnel service agree on. The service honours
// exactly these names and bytes; everything else about it is its own business.
namespace ExtensionContract {

// The tunnel provider is known by the application's identifier plus this suffix:
// in activation requests, as the provider of the saved entry, and when looking
// for the application's entry among the saved ones.
inline constexpr auto identifierSuffix = ".vpntunnel";
inline QString identifier(const QString &applicationIdentifier)
{
    return applicationIdentifier + QLatin1String(identifierSuffix);
}

// Provider configuration of the saved entry: the chosen server row ("" once
// forgotten) and the interface language code, "ru" or "en".
inline constexpr auto profileKey = "profile";
inline constexpr auto languageKey = "lang";

// The single start option: the tunnel secret as JSON text (a string, not bytes).
inline constexpr auto secretOption = "secret";

// Provider messages, sent as raw bytes.
inline QByteArray statusRequest()
{
    return QByteArray(1, '\x02');
} // UTF-8 status lines, within 3 s
inline QByteArray diagnosticsRequest()
{
    return QByteArray(1, '\x01');
} // UTF-8 log text
inline QByteArray forgetRequest()
{
    return QByteArrayLiteral("forget");
} // no reply expected

// Errors the tunnel itself reports (shown as the tunnel's own) carry this domain.
inline constexpr auto errorDomain = "RIREvivid";
// The last disconnect error of a tunnel stopped because its server was silent.
inline constexpr int unansweredCode = 46;

} // namespace ExtensionContract
