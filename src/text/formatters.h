#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates, durations and sizes as the locale writes them, through ICU.

// Long date without time, in the system time zone.
QString dateText(const QDateTime &instant, const QLocale &locale);
// A short duration in days ("3 days", "3 дн.").
QString daysText(qint64 days, const QLocale &locale);
// A byte count in base-1024 units ("1.5 KB", "Zero KB").
QString bytesText(qint64 bytes, const QLocale &locale);

// The same in the application's interface locale.
QString dateText(const QDateTime &instant);
QString daysText(qint64 days);
QString bytesText(qint64 bytes);
