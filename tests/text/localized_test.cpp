#include "text/formatters.h"
#include "text/localized.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Pretends to be a system with the given languages and locale for one test.
class LanguageTest : public testing::Test {
protected:
    void TearDown() override
    {
        InterfaceLanguage::application().setSystem(std::nullopt);
        InterfaceLanguage::application().setChoice(std::nullopt);
    }
    static void system(QStringList languages, QString locale)
    {
        InterfaceLanguage::application().setSystem(SystemLocale { std::move(languages), std::move(locale) });
    }
};

struct LanguageCase {
    std::optional<QString> stored;
    QStringList systemLanguages;
    const char *expected;
};

} // namespace

TEST_F(LanguageTest, CurrentLanguageFollowsTheStoredChoiceThenTheSystem)
{
    const LanguageCase cases[] = {
        { std::nullopt, { "ru-RU", "en-US" }, "ru" },
        { std::nullopt, { "ru-UA" }, "ru" },
        { std::nullopt, { "ru" }, "ru" },
        { std::nullopt, { "uk-UA", "ru-RU" }, "en" },
        { std::nullopt, { "de-DE" }, "en" },
        { std::nullopt, {}, "en" },
        { QStringLiteral("en"), { "ru-RU" }, "en" },
        { QStringLiteral("ru"), { "en-US" }, "ru" },
        { QStringLiteral("fr"), { "ru-RU" }, "ru" },
        { QStringLiteral("fr"), { "de-DE" }, "en" },
        { QStringLiteral(""), { "ru-RU" }, "ru" },
    };
    for (const auto &c : cases) {
        system(c.systemLanguages, QStringLiteral("en_US"));
        InterfaceLanguage::application().setChoice(c.stored);
        EXPECT_EQ(currentLanguage(), QString::fromLatin1(c.expected))
            << qPrintable(c.stored.value_or("none")) << " / " << qPrintable(c.systemLanguages.join(','));
    }
}

TEST_F(LanguageTest, LocalizedTranslatesForEnglishAndFallsBackToRussian)
{
    system({ "ru-RU" }, "ru_RU");
    EXPECT_EQ(localized("Ноль КБ"), QStringLiteral("Ноль КБ"));
    InterfaceLanguage::application().setChoice(QStringLiteral("en"));
    EXPECT_EQ(localized("Ноль КБ"), QStringLiteral("Zero KB"));
    // No English entry: the Russian key itself is shown.
    EXPECT_EQ(localized("Этого ключа нет в таблице"), QStringLiteral("Этого ключа нет в таблице"));
    EXPECT_EQ(localized("Неизвестная команда: %@", QStringLiteral("frob")),
        QStringLiteral("Unknown command: frob"));
    // Switching back refills the cache for the new language.
    InterfaceLanguage::application().setChoice(QStringLiteral("ru"));
    EXPECT_EQ(localized("Неизвестная команда: %@", QStringLiteral("frob")),
        QStringLiteral("Неизвестная команда: frob"));
    EXPECT_EQ(interfaceBundle(), nullptr);
}

TEST_F(LanguageTest, FormatTextFillsSequentialAndPositionalPlaceholders)
{
    struct Case {
        const char *format;
        const char *expected;
    };
    const Case cases[] = {
        { "%@ и %@", "a и b" },
        { "%2$@ then %1$@", "b then a" },
        { "%lld дн.", "1,234,567 дн." },
        { "%3$lld/%1$@", "1,234,567/a" },
        { "100%% of %@", "100% of a" },
        { "%d and %ld", "1,234,567 and z" },
        { "trailing %", "trailing %" },
        { "%x stays", "%x stays" },
        { "%5$@ missing", " missing" },
        { "%@%@%@%@", "ab1,234,567" },
    };
    const LocalizedArg args[] = { QStringLiteral("a"), QStringLiteral("b"), qint64(1234567) };
    // Sequential placeholders take the arguments in order, whatever their type.
    const LocalizedArg mixed[] = { qint64(1234567), QStringLiteral("z") };
    for (const auto &c : cases) {
        const QString format = QString::fromUtf8(c.format);
        const bool integersFirst
            = format.startsWith(QLatin1String("%d")) || format.startsWith(QLatin1String("%lld"));
        const auto used
            = integersFirst ? std::span<const LocalizedArg>(mixed) : std::span<const LocalizedArg>(args);
        EXPECT_EQ(formatText(format, used, QLocale(QStringLiteral("en_US"))), QString::fromUtf8(c.expected))
            << c.format;
    }
}

TEST_F(LanguageTest, LocalizedInUsesTheGivenLanguageWhateverTheInterfaceShows)
{
    system({ "ru-RU" }, "ru_RU");
    InterfaceLanguage::application().setChoice(QStringLiteral("ru"));
    EXPECT_EQ(localizedIn(QStringLiteral("en"), "Ошибка в строке %lld конфигурации.", 1234),
        QStringLiteral("Error in line 1,234 of the configuration."));
    EXPECT_EQ(localizedIn(QStringLiteral("ru"), "Ошибка в строке %lld конфигурации.", 1234),
        QStringLiteral("Ошибка в строке 1\u00a0234 конфигурации."));
    // A language without a table shows the Russian key.
    EXPECT_EQ(localizedIn(QStringLiteral("de"), "Ноль КБ"), QStringLiteral("Ноль КБ"));
    EXPECT_EQ(currentLanguage(), QStringLiteral("ru"));
}

TEST_F(LanguageTest, IntegersUseTheInterfaceLocale)
{
    system({ "ru-RU" }, "ru_RU");
    const LocalizedArg args[] = { qint64(1234567) };
    EXPECT_EQ(
        formatText(QStringLiteral("%lld"), args, interfaceLocale()), QStringLiteral("1\u00a0234\u00a0567"));
}

TEST_F(LanguageTest, InterfaceLocaleKeepsTheSystemRegionOnlyForItsLanguage)
{
    struct Case {
        QStringList languages;
        const char *systemLocale;
        std::optional<QString> stored;
        const char *expected;
    };
    const Case cases[] = {
        { { "en-GB" }, "en_GB", std::nullopt, "en_GB" }, { { "ru-RU" }, "ru_RU", std::nullopt, "ru_RU" },
        { { "ru-KZ" }, "ru_KZ", std::nullopt, "ru_KZ" },
        { { "ru-RU" }, "ru_RU", QStringLiteral("en"), "en_US" }, // plain "en"
        { { "en-GB" }, "en_GB", QStringLiteral("ru"), "ru_RU" }, // plain "ru"
    };
    for (const auto &c : cases) {
        system(c.languages, QString::fromLatin1(c.systemLocale));
        InterfaceLanguage::application().setChoice(c.stored);
        EXPECT_EQ(interfaceLocale().name(), QString::fromLatin1(c.expected)) << c.systemLocale;
    }
}

TEST_F(LanguageTest, DateTextIsTheLongDateInTheInterfaceLocale)
{
    qputenv("TZ", "UTC");
    tzset();
    const QDateTime instant(QDate(2026, 12, 23), QTime(12, 0), QTimeZone::utc());
    struct Case {
        QStringList languages;
        const char *systemLocale;
        std::optional<QString> stored;
        const char *expected;
    };
    const Case cases[] = {
        { { "en-US" }, "en_US", std::nullopt, "December 23, 2026" },
        { { "en-GB" }, "en_GB", std::nullopt, "23 December 2026" },
        { { "ru-RU" }, "ru_RU", std::nullopt, "23 декабря 2026\u202fг." },
        { { "ru-RU" }, "ru_RU", QStringLiteral("en"), "December 23, 2026" },
    };
    for (const auto &c : cases) {
        system(c.languages, QString::fromLatin1(c.systemLocale));
        InterfaceLanguage::application().setChoice(c.stored);
        EXPECT_EQ(dateText(instant), QString::fromUtf8(c.expected)) << c.systemLocale;
    }
}

TEST_F(LanguageTest, DaysTextUsesShortDayUnits)
{
    system({ "en-US" }, "en_US");
    EXPECT_EQ(daysText(3), QStringLiteral("3 days"));
    EXPECT_EQ(daysText(1), QStringLiteral("1 day"));
    system({ "ru-RU" }, "ru_RU");
    EXPECT_EQ(daysText(3), QStringLiteral("3 дн."));
}

TEST_F(LanguageTest, BytesTextUsesBinaryUnitsAndTheLocaleNumbers)
{
    struct Case {
        qint64 bytes;
        const char *english;
        const char *russian;
    };
    const Case cases[] = {
        { 0, "Zero KB", "Ноль КБ" },
        { 1, "1 byte", "1 байт" },
        { 512, "512 bytes", "512 байт" },
        { 1024, "1 KB", "1 КБ" },
        { 1536, "1.5 KB", "1,5 КБ" },
        { 5LL * 1024 * 1024 + 300 * 1024, "5.3 MB", "5,3 МБ" },
        { 3LL * 1024 * 1024 * 1024 / 2, "1.5 GB", "1,5 ГБ" },
        { 1LL << 50, "1 PB", "1 ПБ" },
        { -1536, "-1.5 KB", "-1,5 КБ" },
        { std::numeric_limits<qint64>::max(), "8 EB", "8 ЭБ" },
        { std::numeric_limits<qint64>::min(), "-8 EB", "-8 ЭБ" },
    };
    for (const auto &c : cases) {
        system({ "en-US" }, "en_US");
        EXPECT_EQ(bytesText(c.bytes), QString::fromUtf8(c.english)) << c.bytes;
        system({ "ru-RU" }, "ru_RU");
        EXPECT_EQ(bytesText(c.bytes), QString::fromUtf8(c.russian)) << c.bytes;
    }
}

TEST(InterfaceLanguage, AnnouncesAChangeOnlyWhenTheLanguageOrLocaleMoves)
{
    InterfaceLanguage language(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    QSignalSpy changes(&language, &InterfaceLanguage::changed);
    language.setChoice(QStringLiteral("ru")); // what the system gives already
    EXPECT_EQ(changes.count(), 0);
    language.setChoice(QStringLiteral("fr")); // unsupported: the system decides, still Russian
    EXPECT_EQ(changes.count(), 0);
    language.setChoice(QStringLiteral("en"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(language.current(), QStringLiteral("en"));
    EXPECT_EQ(language.locale().name(), QStringLiteral("en_US"));
    // Same language, another region: the locale moves.
    language.setSystem(SystemLocale { { QStringLiteral("en-GB") }, QStringLiteral("en_GB") });
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(language.locale().name(), QStringLiteral("en_GB"));
    EXPECT_EQ(preferredLanguage(), std::nullopt) << "the application's own choice is another object";
}
