/*
 * Looks up the translation of a Russian source text and fills in its arguments. localizedWith()
 * takes the table of the locale's language from a cache shared by all callers, uses the key itself
 * when no translation is found, and calls formatText() only when there are arguments.
 */
#include "text/localized.h"

#include <QMap>
#include <QTranslator>
#include <mutex>

namespace {

// The lock guards the map only; the tables are const and shared, so callers use them after it is
// released.
struct TableCache {
    std::mutex lock;
    QMap<QString, std::shared_ptr<const QTranslator>> tables;
};

TableCache &tableCache()
{
    static TableCache cache; // created on first use
    return cache;
}

} // namespace

std::shared_ptr<const QTranslator> translationTable(const QString &language)
{
    TableCache &cache = tableCache();
    // Held during loading too, so two threads asking for the same language do not both load it.
    std::lock_guard guard(cache.lock);
    if (const auto found = cache.tables.constFind(language); found != cache.tables.cend()) return *found;
    auto translator = std::make_shared<QTranslator>();
    // A language without a table of its own shows the Russian source texts.
    if (language == u"ru" || !translator->load(QStringLiteral(":/i18n/pelno_%1.qm").arg(language)))
        translator.reset();
    // A null result is stored as well, so a missing table is searched for only once.
    cache.tables.insert(language, translator);
    return translator;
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
        // j runs ahead while i stays put, so a failed match writes just the percent sign and the
        // rest follows as ordinary text.
        qsizetype j = i + 1;
        qsizetype index = -1;
        qsizetype digitsEnd = j;
        while (digitsEnd < size && format[digitsEnd].isDigit())
            ++digitsEnd;
        // Digits are a position only when a dollar sign follows: "%1$@" gives index 0, while "%5d"
        // is kept as written.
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
        // A positional placeholder does not advance the sequence: in "%2$@ %@" the second one
        // takes the first argument.
        const qsizetype which = index >= 0 ? index : next++;
        // A placeholder without a matching argument leaves nothing in the output.
        if (which >= 0 && which < qsizetype(args.size())) {
            const LocalizedArg &arg = args[which];
            // The argument's type decides the form, not the placeholder's letter, so an integer
            // given to "%@" is still written by the locale.
            if (const auto *number = std::get_if<qint64>(&arg))
                out += locale.toString(*number);
            else
                out += std::get<QString>(arg);
        }
        i = j - 1;
    }
    return out;
}

QString localizedWith(const QLocale &locale, const char *key, std::span<const LocalizedArg> args)
{
    QString text;
    if (const auto table = translationTable(QLocale::languageToCode(locale.language())))
        text = table->translate("Pelno", key);
    if (text.isEmpty()) text = QString::fromUtf8(key);
    // Without arguments the text is not parsed, so "%%" stays as two signs.
    if (args.empty()) return text;
    return formatText(text, args, locale);
}
