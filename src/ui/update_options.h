#pragma once
// Until the option rule moves into core/: the same rule pelnoctl uses.
#include "core/model.h"

#include <functional>

inline bool updateOptions(Model &model, const std::function<void(TunnelOptions &)> &change)
{
    Saved record = model.saved();
    change(record.options);
    if (record.options.split != SplitMode::off) record.options.killSwitch = false;
    if (record.options == model.saved().options) return true;
    if (auto committed = model.commit(record); !committed) {
        model.setMessage(committed.error().message);
        return false;
    }
    return true;
}
