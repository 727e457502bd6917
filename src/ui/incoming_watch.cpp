#include "ui/incoming_watch.h"

#include "ui/model_watch.h"

IncomingWatch::IncomingWatch(QObject *parent)
    : QObject(parent)
{
}

void IncomingWatch::setModel(Model *model)
{
    swapModel(*this, model_, watches, model, { &Model::incomingChanged }, &IncomingWatch::take);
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
