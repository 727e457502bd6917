#include "ui/subscription_rows.h"

#include "ui/model_watch.h"
#include "ui/settings_form.h"
#include "ui/subscription_texts.h"

SubscriptionRows::SubscriptionRows(QObject *parent)
    : KeyedRows(parent)
{
}

void SubscriptionRows::setModel(Model *model)
{
    swapModel(*this, model_, watches, model, { &Model::savedChanged, &Model::languageChanged },
        &SubscriptionRows::update);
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
    apply(fresh);
}

void SubscriptionRows::apply(const QList<Row> &next)
{
    const qsizetype before = rows_.size();
    applyKeyed(rows_, next, &Row::id, Steps::single);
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
