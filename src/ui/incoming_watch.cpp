/*
 * Moves each new offer from the model into a waiting slot, which a single-shot timer empties when
 * it hands the offer on.
 */
#include "ui/incoming_watch.h"

#include "ui/model_watch.h"

#include <utility>

IncomingWatch::IncomingWatch(QObject *parent)
    : QObject(parent)
{
    pause.setSingleShot(true);
    pause.setInterval(handOverPause);
    connect(&pause, &QTimer::timeout, this, [this] { emit handedOver(std::exchange(waiting, {})); });
}

void IncomingWatch::setModel(Model *model)
{
    swapModel(*this, model_, watches, model, { &Model::incomingChanged }, &IncomingWatch::take);
}

void IncomingWatch::take()
{
    if (!model_ || !model_->incoming()) return;
    // A copy, because the model's offer is cleared before the fields are read.
    const Incoming offer = *model_->incoming();
    if (offer.id == last) return;
    last = offer.id;
    model_->setIncoming(std::nullopt);
    waiting = { { QStringLiteral("id"), offer.id.toString(QUuid::WithoutBraces) },
        { QStringLiteral("text"), offer.text }, { QStringLiteral("name"), offer.name } };
    // Starting again restarts the full pause: offers at 0 and 300 ms yield one hand-over, at 700
    // ms.
    pause.start();
    emit arrived();
}
