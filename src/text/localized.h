#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <variant>

class QTranslator;

// Interface language: which language is in effect, where its texts come from,
// and the formatters that follow it. Every user-facing text is a Russian source
// text that is also its translation key.

inline const QStringList supportedLanguages { QStringLiteral("ru"), QStringLiteral("en") };

// The stored choice. Written by the store only, on the main thread.
std::optional<QString> preferredLanguage();
void setPreferredLanguage(std::optional<QString> code);

// What the system says: its preferred languages (first is most preferred) and
// the name of its current locale ("ru_RU", "en_GB").
struct SystemLocale {
    QStringList preferredLanguages;
    QString currentLocale;
};
SystemLocale systemLocale();
// Tests pretend to be another system; nullopt returns to the real one.
void overrideSystemLocale(std::optional<SystemLocale> locale);

QString currentLanguage();
// The translation table of currentLanguage; null for Russian, the source language.
std::shared_ptr<const QTranslator> interfaceBundle();
QLocale interfaceLocale();

using LocalizedArg = std::variant<QString, qint64>;

// Fills a printf-style format: "%@" text, "%lld" (also "%d", "%ld") integer,
// positional "%1$@" and "%2$lld", "%%" a percent sign.
QString formatText(const QString &format, std::span<const LocalizedArg> args, const QLocale &locale);
QString localizedWith(const char *key, std::span<const LocalizedArg> args);

template<typename T> LocalizedArg localizedArg(T &&value)
{
    if constexpr (std::integral<std::remove_cvref_t<T>>)
        return LocalizedArg(static_cast<qint64>(value));
    else
        return LocalizedArg(QString(std::forward<T>(value)));
}

// The translation of a Russian key (UTF-8), formatted with the arguments when given.
template<typename... Args> QString localized(const char *key, Args &&...args)
{
    const LocalizedArg list[] = { localizedArg(std::forward<Args>(args))..., LocalizedArg() };
    return localizedWith(key, std::span(list, sizeof...(Args)));
}

// Long date without time, in interfaceLocale and the system time zone.
QString dateText(const QDateTime &instant);
// A short duration in days ("3 days", "3 дн.").
QString daysText(qint64 days);
// A byte count in base-1024 units ("1.5 KB", "Zero KB").
QString bytesText(qint64 bytes);
