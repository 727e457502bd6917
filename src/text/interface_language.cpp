#include "text/interface_language.h"

SystemLocale SystemLocale::current()
{
    const QLocale system = QLocale::system();
    return { system.uiLanguages(), system.name() };
}

InterfaceLanguage::InterfaceLanguage(std::optional<SystemLocale> system, QObject *parent)
    : QObject(parent)
    , system_(std::move(system))
{
}

QString InterfaceLanguage::current() const
{
    if (choice_ && supportedLanguages.contains(*choice_)) return *choice_;
    const QStringList languages = system().preferredLanguages;
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    return first.startsWith(QLatin1String("ru")) ? QStringLiteral("ru") : QStringLiteral("en");
}

QLocale InterfaceLanguage::locale() const
{
    const QString language = current();
    const QString system = this->system().currentLocale;
    if (system.startsWith(language)) return QLocale(system);
    return QLocale(language);
}

SystemLocale InterfaceLanguage::system() const
{
    return system_ ? *system_ : SystemLocale::current();
}

void InterfaceLanguage::update(auto &&change)
{
    const QString language = current();
    const QLocale before = locale();
    change();
    if (current() != language || locale() != before) emit changed();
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

void setPreferredLanguage(std::optional<QString> code)
{
    InterfaceLanguage::application().setChoice(std::move(code));
}

SystemLocale systemLocale()
{
    return InterfaceLanguage::application().system();
}

void overrideSystemLocale(std::optional<SystemLocale> locale)
{
    InterfaceLanguage::application().setSystem(std::move(locale));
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
