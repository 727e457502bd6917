#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Editing the split-tunnel list: what an addition stores and what it says.
namespace SplitList {

// Each entry is a route or a name resolved at every connection; a list past
// this is no longer something to look through or to resolve in time.
inline constexpr qsizetype longest = 1000;

struct Addition {
    QStringList routes; // the list to store
    QString draft; // what stays in the field: the refused pieces, for correction
    QString failure; // empty when everything was taken
    bool operator==(const Addition &) const = default;
};

// The draft is one entry, or a pasted list with one entry per line or
// separated by spaces. Valid entries are appended in their normalised form
// unless the list already holds them; the rest stay in the draft.
Addition add(const QStringList &routes, QStringView draft);

// Every entry whose text equals the given one is removed.
QStringList remove(const QStringList &routes, const QString &entry);

// "Добавить" is enabled once the draft holds more than spaces and tabs.
bool canAdd(QStringView draft);

} // namespace SplitList
