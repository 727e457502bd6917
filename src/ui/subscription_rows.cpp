#include "ui/subscription_rows.h"

#include "ui/settings_form.h"
#include "ui/subscription_texts.h"

SubscriptionRows::SubscriptionRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SubscriptionRows::setModel(Model *model)
{
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &Model::savedChanged, this, &SubscriptionRows::update);
        connect(model_, &Model::languageChanged, this, &SubscriptionRows::update);
    }
    emit modelChanged();
    update();
}

void SubscriptionRows::update()
{
    QList<Row> fresh;
    if (model_) {
        const QDateTime now = model_->clock().now();
        for (const SubscriptionEntry &entry : model_->saved().subscriptions)
            fresh << Row { entry.id.toString(QUuid::WithoutBraces).toUpper(), subscriptionName(entry),
                summaryText(entry, now), entry.active(now) };
    }
    const qsizetype before = rows_.size();
    // Rows that went, from the end so the positions hold.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        const bool kept = std::any_of(
            fresh.cbegin(), fresh.cend(), [&](const Row &row) { return row.id == rows_[i].id; });
        if (kept) continue;
        beginRemoveRows({}, int(i), int(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    // Then, in order, each row is the same one changed or a new one.
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (i < rows_.size() && rows_[i].id == fresh[i].id) {
            if (rows_[i] == fresh[i]) continue;
            rows_[i] = fresh[i];
            emit dataChanged(index(int(i)), index(int(i)));
            continue;
        }
        const auto at = std::find_if(
            rows_.begin() + i, rows_.end(), [&](const Row &row) { return row.id == fresh[i].id; });
        if (at != rows_.end()) {
            // Moved up past rows that are now after it.
            const int from = int(at - rows_.begin());
            beginMoveRows({}, from, from, {}, int(i));
            rows_.move(from, i);
            endMoveRows();
            if (!(rows_[i] == fresh[i])) {
                rows_[i] = fresh[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        rows_.insert(i, fresh[i]);
        endInsertRows();
    }
    if (rows_.size() != before) emit countChanged();
}

int SubscriptionRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SubscriptionRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Row &row = rows_[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case SummaryRole:
        return row.summary;
    case ActiveRole:
        return row.active;
    }
    return {};
}

QHash<int, QByteArray> SubscriptionRows::roleNames() const
{
    return { { IdRole, "entryId" }, { NameRole, "name" }, { SummaryRole, "summary" },
        { ActiveRole, "active" } };
}
