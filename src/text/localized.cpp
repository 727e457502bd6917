#include "text/localized.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>
#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>

namespace {

std::optional<QString> storedChoice;
std::optional<SystemLocale> pretendedSystem;

struct BundleCache {
    std::mutex lock;
    std::optional<QString> code;
    std::shared_ptr<const QTranslator> bundle;
};

BundleCache &bundleCache()
{
    static BundleCache cache; // created on first use
    return cache;
}

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

std::optional<QString> preferredLanguage()
{
    return storedChoice;
}

void setPreferredLanguage(std::optional<QString> code)
{
    storedChoice = std::move(code);
}

SystemLocale systemLocale()
{
    if (pretendedSystem) return *pretendedSystem;
    const QLocale system = QLocale::system();
    return { system.uiLanguages(), system.name() };
}

void overrideSystemLocale(std::optional<SystemLocale> locale)
{
    pretendedSystem = std::move(locale);
}

QString currentLanguage()
{
    if (storedChoice && supportedLanguages.contains(*storedChoice)) return *storedChoice;
    const QStringList languages = systemLocale().preferredLanguages;
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    return first.startsWith(QLatin1String("ru")) ? QStringLiteral("ru") : QStringLiteral("en");
}

std::shared_ptr<const QTranslator> interfaceBundle()
{
    const QString code = currentLanguage();
    BundleCache &cache = bundleCache();
    std::lock_guard guard(cache.lock);
    if (cache.code == code) return cache.bundle;
    auto translator = std::make_shared<QTranslator>();
    // A language without a table of its own shows the Russian source texts.
    if (!translator->load(QStringLiteral(":/i18n/pelno_%1.qm").arg(code))) translator.reset();
    cache.code = code;
    cache.bundle = std::move(translator);
    return cache.bundle;
}

QLocale interfaceLocale()
{
    const QString language = currentLanguage();
    const QString system = systemLocale().currentLocale;
    if (system.startsWith(language)) return QLocale(system);
    return QLocale(language);
}

QString formatText(const QString &format, std::span<const LocalizedArg> args, const QLocale &locale)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0; // the argument a sequential placeholder takes
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= size) {
            out += c;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        qsizetype index = -1;
        qsizetype digitsEnd = j;
        while (digitsEnd < size && format[digitsEnd].isDigit())
            ++digitsEnd;
        if (digitsEnd > j && digitsEnd < size && format[digitsEnd] == u'$') {
            index = format.mid(j, digitsEnd - j).toLongLong() - 1;
            j = digitsEnd + 1;
        }
        if (j < size && format[j] == u'@') {
            ++j;
        } else {
            qsizetype k = j;
            while (k < size && format[k] == u'l')
                ++k;
            if (k < size && (format[k] == u'd' || format[k] == u'i') && k - j <= 2) {
                j = k + 1;
            } else {
                out += c; // not a placeholder we know: keep it as written
                continue;
            }
        }
        const qsizetype which = index >= 0 ? index : next++;
        if (which >= 0 && which < qsizetype(args.size())) {
            const LocalizedArg &arg = args[which];
            if (const auto *number = std::get_if<qint64>(&arg))
                out += locale.toString(*number);
            else
                out += std::get<QString>(arg);
        }
        i = j - 1;
    }
    return out;
}

QString localizedWith(const char *key, std::span<const LocalizedArg> args)
{
    QString text;
    if (const auto bundle = interfaceBundle()) text = bundle->translate("Pelno", key);
    if (text.isEmpty()) text = QString::fromUtf8(key);
    if (args.empty()) return text;
    return formatText(text, args, interfaceLocale());
}

QString dateText(const QDateTime &instant)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale(interfaceLocale())));
    if (!format) return instant.date().toString(Qt::ISODate);
    icu::UnicodeString text;
    format->format(UDate(instant.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

QString daysText(qint64 days)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icuLocale(interfaceLocale()), UMEASFMT_WIDTH_SHORT, status);
    if (U_SUCCESS(status)) {
        icu::Measure measure(icu::Formattable(int64_t(days)), icu::MeasureUnit::createDay(status), status);
        icu::UnicodeString text;
        icu::FieldPosition position;
        if (U_SUCCESS(status)) format.formatMeasures(&measure, 1, text, position, status);
        if (U_SUCCESS(status) && !text.isEmpty()) return fromIcu(text);
    }
    return QString::number(days);
}

QString bytesText(qint64 bytes)
{
    if (bytes == 0) return localized("Ноль КБ");
    static const char *const units[] = { QT_TRANSLATE_NOOP("Pelno", "КБ"), QT_TRANSLATE_NOOP("Pelno", "МБ"),
        QT_TRANSLATE_NOOP("Pelno", "ГБ"), QT_TRANSLATE_NOOP("Pelno", "ТБ"), QT_TRANSLATE_NOOP("Pelno", "ПБ"),
        QT_TRANSLATE_NOOP("Pelno", "ЭБ") };
    const bool negative = bytes < 0;
    // The magnitude of INT64_MIN does not fit in qint64; a double holds it closely enough.
    double value = negative ? -double(bytes) : double(bytes);
    const icu::Locale locale = icuLocale(interfaceLocale());
    auto number = [&](double amount, int fraction) {
        UErrorCode status = U_ZERO_ERROR;
        const auto formatted = icu::number::NumberFormatter::withLocale(locale)
                                   .precision(icu::number::Precision::maxFraction(fraction))
                                   .formatDouble(negative ? -amount : amount, status);
        const icu::UnicodeString text = formatted.toString(status);
        return U_SUCCESS(status) ? fromIcu(text)
                                 : QString::number(negative ? -amount : amount, 'f', fraction);
    };
    if (value < 1024) {
        if (!negative && bytes == 1) return localized("1 байт");
        return localized("%@ байт", number(value, 0));
    }
    int unit = -1;
    while (value >= 1024 && unit + 1 < int(std::size(units))) {
        value /= 1024;
        ++unit;
    }
    // Small units read best with one decimal, large ones with two.
    const int fraction = unit < 2 ? 1 : 2;
    return number(value, fraction) + u' ' + localized(units[unit]);
}
