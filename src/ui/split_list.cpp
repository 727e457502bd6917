#include "ui/split_list.h"

#include "text/interface_language.h"
#include "tunnel/routes.h"

#include <QSet>

namespace SplitList {

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace();
}

QList<QStringView> pieces(QStringView text)
{
    QList<QStringView> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || isSeparator(text[i]);
        if (!separator && start < 0) start = i;
        if (separator && start >= 0) {
            out << text.sliced(start, i - start);
            start = -1;
        }
    }
    return out;
}

} // namespace

Addition add(const QStringList &routes, QStringView draft)
{
    const QString refusal = localized("Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.");
    const QList<QStringView> entries = pieces(draft);
    if (entries.size() <= 1) {
        const auto route = Tuning::normalizedRoute(draft);
        if (!route) return { routes, draft.toString(), refusal };
        if (routes.contains(*route)) return { routes, {}, {} };
        if (routes.size() >= longest)
            return { routes, draft.toString(),
                localized("В списке может быть не больше %lld записей.", longest) };
        return { routes + QStringList { *route }, {}, {} };
    }

    Addition result { routes, {}, {} };
    QSet<QString> present(routes.cbegin(), routes.cend());
    QStringList invalid, overflow;
    for (const QStringView entry : entries) {
        const auto route = Tuning::normalizedRoute(entry);
        if (!route) {
            invalid << entry.toString();
        } else if (!present.contains(*route)) {
            if (result.routes.size() >= longest) {
                overflow << entry.toString();
                continue;
            }
            present.insert(*route);
            result.routes << *route;
        }
    }
    QStringList failures;
    if (!invalid.isEmpty())
        failures << localized(
            "Не принято записей: %lld. Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.", invalid.size());
    if (!overflow.isEmpty()) failures << localized("В списке может быть не больше %lld записей.", longest);
    result.draft = (invalid + overflow).join(u' ');
    result.failure = failures.join(u' ');
    return result;
}

QStringList remove(const QStringList &routes, const QString &entry)
{
    QStringList kept;
    for (const QString &route : routes)
        if (route != entry) kept << route;
    return kept;
}

bool canAdd(QStringView draft)
{
    for (const QChar c : draft)
        if (c.category() != QChar::Separator_Space && c != u'\t') return true;
    return false;
}

} // namespace SplitList
