#pragma once

#include "formats/config_text.h"
#include "records/saved.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The words for what the readers found wrong, in the language given ("ru",
// "en"). They live above the tunnel service's library, which words none of it.

// What the user reads when an offered text makes no profile.
QString profileFailureText(const ProfileFailure &failure, const QString &language);

// Why a subscription cannot be used, as its badge and messages say it.
QString unusableText(SubscriptionEntry::Unusable reason, const QString &language);
// The same for an entry at `now`; absent when there is nothing to say.
std::optional<QString> stateText(
    const SubscriptionEntry &entry, const QDateTime &now, const QString &language);
