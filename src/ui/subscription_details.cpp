#include "ui/subscription_details.h"

#include "text/formatters.h"
#include "text/localized.h"
#include "ui/model_watch.h"

#include <QVariantMap>

SubscriptionDetails::SubscriptionDetails(QObject *parent)
    : QObject(parent)
{
}

void SubscriptionDetails::setModel(Model *model)
{
    swapModel(*this, model_, watches, model,
        { &Model::savedChanged, &Model::busyChanged, &Model::messageChanged, &Model::languageChanged },
        &SubscriptionDetails::update);
}

void SubscriptionDetails::setSubscription(const QString &text)
{
    const QUuid value(text);
    if (value == id) return;
    id = value;
    emit subscriptionChanged();
    update();
}

void SubscriptionDetails::update()
{
    const bool wasFound = found();
    entry = model_ && !id.isNull() ? model_->subscription(id) : std::nullopt;
    figures = entry ? subscriptionFigures(*entry, model_->clock().now()) : SubscriptionFigures {};
    title_ = localized("Подписка");
    if (entry) {
        // The same title as the server list's section.
        for (const ServerGroup &group : model_->groups())
            if (group.subscription == id) title_ = group.title;
    }
    emit changed();
    if (wasFound && !found()) emit removed();
}

QVariantList SubscriptionDetails::servers() const
{
    QVariantList list;
    for (const auto &server : figures.servers)
        list.append(
            QVariantMap { { QStringLiteral("flag"), server.flag }, { QStringLiteral("name"), server.name } });
    return list;
}

void SubscriptionDetails::refreshNow()
{
    if (!model_ || !entry || model_->busy()) return;
    auto task = model_->refreshNow(*entry);
    Q_UNUSED(task);
}

void SubscriptionDetails::remove()
{
    if (model_ && entry) model_->removeSubscription(id);
}
