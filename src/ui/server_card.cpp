/*
 * Keeps a snapshot of the selected server and its subscription badge, which update() refills when
 * the store is swapped or its saved data or language changes. The getters read the snapshot and
 * fall back to the add-a-server texts.
 */
#include "ui/server_card.h"

#include "text/formatters.h"
#include "text/localized.h"
#include "ui/model_watch.h"

ServerCard::ServerCard(QObject *parent)
    : QObject(parent)
{
}

void ServerCard::setModel(Model *model)
{
    swapModel(*this, model_, watches, model, { &Model::savedChanged, &Model::languageChanged },
        &ServerCard::update);
}

void ServerCard::update()
{
    groups = model_ && !model_->groups().isEmpty();
    item = model_ ? model_->selectedItem() : std::nullopt;
    // Cleared first, so no badge outlives a selection that is gone or not found.
    badge = {};
    if (model_ && model_->saved().selected) {
        if (const auto found = model_->findNode(*model_->saved().selected))
            badge = subscriptionBadge(found->first, model_->clock().now());
    }
    emit changed();
}

QString ServerCard::flag() const
{
    return item ? item->flag : QStringLiteral("＋");
}

QString ServerCard::name() const
{
    return item ? item->name : localized("Добавить сервер");
}

QString ServerCard::proto() const
{
    return item ? item->proto : localized("Ссылка подписки, ключ или файл");
}
