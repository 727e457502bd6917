#include "core/options.h"

#include "core/model.h"

#include <QPointer>

bool killSwitchAllowed(const TunnelOptions &options)
{
    return options.split == SplitMode::off;
}

QCoro::Task<bool> updateOptions(Model &model, std::function<void(TunnelOptions &)> change)
{
    const Model::Change apply = [change = std::move(change)](Saved record) -> std::optional<Saved> {
        TunnelOptions options = record.options;
        change(options);
        if (!killSwitchAllowed(options)) options.killSwitch = false;
        if (options == record.options) return std::nullopt;
        record.options = options;
        return record;
    };
    const QPointer<Model> self(&model);
    const auto committed = co_await model.commit(apply);
    if (committed) co_return true;
    if (self) self->setMessage(committed.error().message);
    co_return false;
}
