#pragma once

#include <QLocale>
#include <QString>
#include <concepts>
#include <memory>
#include <span>
#include <variant>

class QTranslator;

// The text lookup. Every user-facing text is a Russian source text that is
// also its translation key; the language is the caller's ("ru", "en").

using LocalizedArg = std::variant<QString, qint64>;

// Fills a printf-style format: "%@" text, "%lld" (also "%d", "%ld") integer,
// positional "%1$@" and "%2$lld", "%%" a percent sign.
QString formatText(const QString &format, std::span<const LocalizedArg> args, const QLocale &locale);

// The translation table of a language; null for Russian, the source language,
// and for a language without a table of its own.
std::shared_ptr<const QTranslator> translationTable(const QString &language);

// The key in the locale's language, its numbers written the way the locale writes them.
QString localizedWith(const QLocale &locale, const char *key, std::span<const LocalizedArg> args);

template<typename T> LocalizedArg localizedArg(T &&value)
{
    if constexpr (std::integral<std::remove_cvref_t<T>>)
        return LocalizedArg(static_cast<qint64>(value));
    else
        return LocalizedArg(QString(std::forward<T>(value)));
}

// The translation of a Russian key (UTF-8) into `language`, formatted with the arguments when given.
template<typename... Args> QString localizedIn(const QString &language, const char *key, Args &&...args)
{
    const LocalizedArg list[] = { localizedArg(std::forward<Args>(args))..., LocalizedArg() };
    return localizedWith(QLocale(language), key, std::span(list, sizeof...(Args)));
}

// The interface language and localized(key, args...) on top of it.
#include "text/interface_language.h"
