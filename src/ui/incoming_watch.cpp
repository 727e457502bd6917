#include "ui/incoming_watch.h"

IncomingWatch::IncomingWatch(QObject *parent)
    : QObject(parent)
{
}

void IncomingWatch::setModel(Model *model)
{
    if (model == model_) return;
    disconnect(watch);
    model_ = model;
    if (model) watch = connect(model, &Model::incomingChanged, this, &IncomingWatch::take);
    emit modelChanged();
    take();
}

void IncomingWatch::take()
{
    if (!model_ || !model_->incoming()) return;
    const Incoming offer = *model_->incoming();
    if (offer.id == last) return;
    last = offer.id;
    model_->setIncoming(std::nullopt);
    emit arrived({ { QStringLiteral("id"), offer.id.toString(QUuid::WithoutBraces) },
        { QStringLiteral("text"), offer.text }, { QStringLiteral("name"), offer.name } });
}
