#pragma once

#include "text/localized.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <span>

inline const QStringList supportedLanguages { QStringLiteral("ru"), QStringLiteral("en") };

// What the system says: its preferred languages (first is most preferred) and
// the name of its current locale ("ru_RU", "en_GB").
struct SystemLocale {
    QStringList preferredLanguages;
    QString currentLocale;
    bool operator==(const SystemLocale &) const = default;

    static SystemLocale current();
};

// The interface-language choice: the user's stored choice when it is a
// supported language, else Russian for a system that prefers Russian and
// English for any other. Owned by the application and handed to those that
// word texts for the interface; written by the store only, on the main thread,
// and read from any thread.
class InterfaceLanguage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString current READ current NOTIFY changed)

public:
    // Without a system given, the real one.
    explicit InterfaceLanguage(std::optional<SystemLocale> system = std::nullopt, QObject *parent = nullptr);

    QString current() const;
    // The locale texts, numbers and dates follow: the system's own where it
    // speaks the interface language ("en_GB"), else the language's plain one.
    QLocale locale() const;

    std::optional<QString> choice() const;
    void setChoice(std::optional<QString> code);
    SystemLocale system() const;
    // Tests pretend to be another system; nullopt returns to the real one.
    void setSystem(std::optional<SystemLocale> system);

    // The choice the application's own texts follow (localized(), dateText()).
    static InterfaceLanguage &application();

signals:
    // current() or locale() changed.
    void changed();

private:
    void update(auto &&change);

    mutable std::mutex lock_;
    std::optional<QString> choice_;
    std::optional<SystemLocale> system_;
};

// The translation of a Russian key (UTF-8) into the application's interface
// language, formatted with the arguments when given.
template<typename... Args> QString localized(const char *key, Args &&...args)
{
    const LocalizedArg list[] = { localizedArg(std::forward<Args>(args))..., LocalizedArg() };
    return localizedWith(InterfaceLanguage::application().locale(), key, std::span(list, sizeof...(Args)));
}

// The translation of a Russian key into the language an object words in (as
// its locale writes numbers), for those handed their language.
template<typename... Args>
QString localizedIn(const InterfaceLanguage &language, const char *key, Args &&...args)
{
    const LocalizedArg list[] = { localizedArg(std::forward<Args>(args))..., LocalizedArg() };
    return localizedWith(language.locale(), key, std::span(list, sizeof...(Args)));
}

// The application's choice, for callers that read it directly; it is set
// through InterfaceLanguage::application().
std::optional<QString> preferredLanguage();
SystemLocale systemLocale();
QString currentLanguage();
QLocale interfaceLocale();
std::shared_ptr<const QTranslator> interfaceBundle();
