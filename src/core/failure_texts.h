#pragma once

#include "formats/config_check.h"
#include "formats/config_text.h"
#include "formats/subscription_link.h"
#include "records/saved.h"
#include "tunnel/shaping.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The words for what the readers found wrong, in the language given ("ru",
// "en"). They live above the tunnel service's library, which words none of it.

// What the user reads when an offered text makes no profile.
QString profileFailureText(const ProfileFailure &failure, const QString &language);

// What the user reads when a configuration fails the screening: the commands
// message, or the control-character one.
QString screeningText(ConfigCheck::Failure failure, const QString &language);
// What the user reads when an AmneziaWG parameter fails, its name filled in.
QString amneziaParameterText(const AmneziaParams::Failure &failure, const QString &language);
// What the user reads when a subscription link is refused.
QString linkFailureText(SubscriptionLink::Failure failure, const QString &language);
// What a connection attempt shows when the tunnel options cannot be applied.
QString tuningFailureText(Tuning::Failure failure, const QString &language);

// Why a subscription cannot be used, as its badge and messages say it.
QString unusableText(SubscriptionEntry::Unusable reason, const QString &language);
// The same for an entry at `now`; absent when there is nothing to say.
std::optional<QString> stateText(
    const SubscriptionEntry &entry, const QDateTime &now, const QString &language);
