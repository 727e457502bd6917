#pragma once

#include "records/saved.h"

#include <functional>
#include <qcoro/qcorotask.h>

class Model;

// The kill switch may be on: not while split tunnelling is, since all traffic
// blocked outside a tunnel that carries only part of it would cut the rest off.
bool killSwitchAllowed(const TunnelOptions &options);

// The option rule every options screen and command stores through: the change
// is made to a copy of the options as the commits before it left them, the
// kill switch is cleared while split tunnelling is on, and the copy is
// committed only when it differs. The change runs when the commit's turn
// comes: it holds what it needs by value. A failed commit becomes the store's
// message. True unless the commit failed.
QCoro::Task<bool> updateOptions(Model &model, std::function<void(TunnelOptions &)> change);
