#pragma once

#include "core/model.h"

#include <expected>
#include <qcoro/qcorotask.h>

// Returns once the store has answered everything asked of it so far, its
// first read included.
inline void settled(Model &model)
{
    QCoro::waitFor(model.settled());
}

// Stores the record as a whole and returns once it is published.
inline std::expected<void, ClientError> commitWhole(Model &model, Saved record)
{
    return QCoro::waitFor(model.commit([record](Saved) { return std::optional(record); }));
}
