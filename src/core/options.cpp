#include "core/options.h"

#include "core/model.h"

bool updateOptions(Model &model, const std::function<void(TunnelOptions &)> &change)
{
    Saved record = model.saved();
    change(record.options);
    // All traffic blocked outside a tunnel that carries only part of it would cut the rest off.
    if (record.options.split != SplitMode::off) record.options.killSwitch = false;
    if (record.options == model.saved().options) return true;
    if (auto committed = model.commit(record); !committed) {
        model.setMessage(committed.error().message);
        return false;
    }
    return true;
}
