/*
 * Works out the interface language and locale from the user's choice and the system's settings.
 * One mutex guards both values, and readers return copies made under it. The setters go through
 * update(), which compares the outcome before and after and signals only a difference. The free
 * functions at the end ask the one application-wide object.
 */
#include "text/interface_language.h"

SystemLocale SystemLocale::current()
{
    const QLocale system = QLocale::system();
    return { system.uiLanguages(), system.name() };
}

namespace {

QString currentOf(const std::optional<QString> &choice, const SystemLocale &system)
{
    // An unsupported choice is passed over, not erased: with "de" stored, choice() still returns
    // it while the system decides the language.
    if (choice && supportedLanguages.contains(*choice)) return *choice;
    const QStringList &languages = system.preferredLanguages;
    // Only the first preference counts, so a system listing German and then Russian gets English.
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    return first.startsWith(QLatin1String("ru")) ? QStringLiteral("ru") : QStringLiteral("en");
}

QLocale localeOf(const std::optional<QString> &choice, const SystemLocale &system)
{
    const QString language = currentOf(choice, system);
    // With a system locale of "en_GB", English keeps "en_GB", while Russian gets the plain "ru"
    // locale.
    if (system.currentLocale.startsWith(language)) return QLocale(system.currentLocale);
    return QLocale(language);
}

} // namespace

InterfaceLanguage::InterfaceLanguage(std::optional<SystemLocale> system, QObject *parent)
    : QObject(parent)
    , system_(std::move(system))
{
}

QString InterfaceLanguage::current() const
{
    std::lock_guard guard(lock_);
    return currentOf(choice_, system_ ? *system_ : SystemLocale::current());
}

QLocale InterfaceLanguage::locale() const
{
    std::lock_guard guard(lock_);
    return localeOf(choice_, system_ ? *system_ : SystemLocale::current());
}

std::optional<QString> InterfaceLanguage::choice() const
{
    std::lock_guard guard(lock_);
    return choice_;
}

SystemLocale InterfaceLanguage::system() const
{
    std::lock_guard guard(lock_);
    return system_ ? *system_ : SystemLocale::current();
}

// The change runs while the lock is held, so it must not call the public getters: the mutex is not
// recursive.
void InterfaceLanguage::update(auto &&change)
{
    bool moved = false;
    {
        std::lock_guard guard(lock_);
        const SystemLocale before = system_ ? *system_ : SystemLocale::current();
        const QString language = currentOf(choice_, before);
        const QLocale locale = localeOf(choice_, before);
        change();
        const SystemLocale after = system_ ? *system_ : SystemLocale::current();
        // The locale is compared too, because going from "en_US" to "en_GB" alters numbers and
        // dates but not the language.
        moved = currentOf(choice_, after) != language || localeOf(choice_, after) != locale;
    }
    // Emitted after the lock is released, since a directly connected slot may call current(),
    // which locks again.
    if (moved) emit changed();
}

void InterfaceLanguage::setChoice(std::optional<QString> code)
{
    update([&] { choice_ = std::move(code); });
}

void InterfaceLanguage::setSystem(std::optional<SystemLocale> system)
{
    update([&] { system_ = std::move(system); });
}

InterfaceLanguage &InterfaceLanguage::application()
{
    static InterfaceLanguage language; // created on first use
    return language;
}

std::optional<QString> preferredLanguage()
{
    return InterfaceLanguage::application().choice();
}

SystemLocale systemLocale()
{
    return InterfaceLanguage::application().system();
}

QString currentLanguage()
{
    return InterfaceLanguage::application().current();
}

QLocale interfaceLocale()
{
    return InterfaceLanguage::application().locale();
}

std::shared_ptr<const QTranslator> interfaceBundle()
{
    return translationTable(currentLanguage());
}
