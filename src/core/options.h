#pragma once

#include "records/saved.h"

#include <functional>

class Model;

// The option rule every options screen and command stores through: the change
// is made to a copy of the stored options, the kill switch is cleared while
// split tunnelling is on, and the copy is committed only when it differs. A
// failed commit becomes the store's message. True unless the commit failed.
bool updateOptions(Model &model, const std::function<void(TunnelOptions &)> &change);
