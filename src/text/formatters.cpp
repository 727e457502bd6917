/*
 * Writes dates, day counts and byte counts the way a locale does. Number and date patterns come
 * from ICU, the size units from the translated keys, and plain Qt text stands in where ICU gives
 * no result. The overloads without a locale pass on the interface locale.
 */
#include "text/formatters.h"

#include "text/localized.h"

#include <memory>
#include <optional>
#include <unicode/datefmt.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>

namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    // QLocale names such as "ru_RU" are in a form that ICU reads as well.
    return icu::Locale(locale.name().toUtf8().constData());
}

QString fromIcu(const icu::UnicodeString &text)
{
    // Both libraries store UTF-16, so the units are copied unchanged. The length is passed because
    // the ICU buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The key in the locale's language, with its one text argument when given.
QString wording(const QLocale &locale, const char *key, std::optional<QString> argument = std::nullopt)
{
    // An empty argument list makes localizedWith() skip formatting.
    if (!argument) return localizedWith(locale, key, {});
    const LocalizedArg args[] = { std::move(*argument) };
    return localizedWith(locale, key, args);
}

} // namespace

QString dateText(const QDateTime &instant, const QLocale &locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale(locale)));
    if (!format) return instant.date().toString(Qt::ISODate);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, as Qt does, so no conversion is needed.
    format->format(UDate(instant.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

QString daysText(qint64 days, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icuLocale(locale), UMEASFMT_WIDTH_SHORT, status);
    if (U_SUCCESS(status)) {
        // The measure takes ownership of the unit that createDay() allocates. ICU calls do nothing
        // once status holds a failure, so one check after both steps is enough.
        icu::Measure measure(icu::Formattable(int64_t(days)), icu::MeasureUnit::createDay(status), status);
        icu::UnicodeString text;
        icu::FieldPosition position;
        if (U_SUCCESS(status)) format.formatMeasures(&measure, 1, text, position, status);
        if (U_SUCCESS(status) && !text.isEmpty()) return fromIcu(text);
    }
    return QString::number(days);
}

QString bytesText(qint64 bytes, const QLocale &locale)
{
    if (bytes == 0) return wording(locale, QT_TRANSLATE_NOOP("Pelno", "Ноль КБ"));
    static const char *const units[] = { QT_TRANSLATE_NOOP("Pelno", "КБ"), QT_TRANSLATE_NOOP("Pelno", "МБ"),
        QT_TRANSLATE_NOOP("Pelno", "ГБ"), QT_TRANSLATE_NOOP("Pelno", "ТБ"), QT_TRANSLATE_NOOP("Pelno", "ПБ"),
        QT_TRANSLATE_NOOP("Pelno", "ЭБ") };
    const bool negative = bytes < 0;
    // The magnitude of INT64_MIN does not fit in qint64; a double holds it closely enough.
    double value = negative ? -double(bytes) : double(bytes);
    const icu::Locale icu = icuLocale(locale);
    // Puts the sign back, since value holds only the magnitude. The precision is a maximum, so 2.0
    // is written as 2.
    auto number = [&](double amount, int fraction) {
        UErrorCode status = U_ZERO_ERROR;
        const auto formatted = icu::number::NumberFormatter::withLocale(icu)
                                   .precision(icu::number::Precision::maxFraction(fraction))
                                   .formatDouble(negative ? -amount : amount, status);
        const icu::UnicodeString text = formatted.toString(status);
        return U_SUCCESS(status) ? fromIcu(text)
                                 : QString::number(negative ? -amount : amount, 'f', fraction);
    };
    if (value < 1024) {
        // Only plus one has the singular wording; minus one takes the general one below.
        if (!negative && bytes == 1) return wording(locale, QT_TRANSLATE_NOOP("Pelno", "1 байт"));
        return wording(locale, QT_TRANSLATE_NOOP("Pelno", "%@ байт"), number(value, 0));
    }
    // Each division moves one unit up: 1536 bytes becomes 1.5 with unit 0, the first in the list.
    // The largest qint64 magnitude, 2 to the power of 63, ends as 8 with unit 5, the last.
    int unit = -1;
    while (value >= 1024 && unit + 1 < int(std::size(units))) {
        value /= 1024;
        ++unit;
    }
    // Small units read best with one decimal, large ones with two.
    const int fraction = unit < 2 ? 1 : 2;
    return number(value, fraction) + u' ' + wording(locale, units[unit]);
}

QString dateText(const QDateTime &instant)
{
    // The locale is asked for on each call, so a changed language shows in the next text made.
    return dateText(instant, interfaceLocale());
}

QString daysText(qint64 days)
{
    return daysText(days, interfaceLocale());
}

QString bytesText(qint64 bytes)
{
    return bytesText(bytes, interfaceLocale());
}
