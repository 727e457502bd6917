#pragma once

#include "core/model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <utility>

// A screen object's store, swapped: the old store's connections go, each of
// `changes` of the new one is connected to `react`, the swap is announced
// (modelChanged) and `react` runs once, as the new store may hold anything.
// The same store again does nothing.
template<typename Owner, typename React>
void swapModel(Owner &owner, QPointer<Model> &model, QList<QMetaObject::Connection> &watches, Model *next,
    std::initializer_list<void (Model::*)()> changes, React react)
{
    if (model == next) return;
    for (const QMetaObject::Connection &watch : std::exchange(watches, {}))
        QObject::disconnect(watch);
    model = next;
    if (next)
        for (const auto change : changes)
            watches << QObject::connect(next, change, &owner, react);
    emit owner.modelChanged();
    std::invoke(react, owner);
}
