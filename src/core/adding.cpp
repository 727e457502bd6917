#include "core/failure_texts.h"
#include "core/model.h"
#include "core/offered_file.h"
#include "core/row_id.h"
#include "formats/amnezia_key.h"
#include "formats/subscription_link.h"
#include "records/errors.h"
#include "text/localized.h"

#include <QPointer>
#include <QUuid>

void Model::open(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const auto text = readOfferedFile(path);
        if (!text) {
            setMessage(localized("Не удалось прочитать файл."));
            return;
        }
        setIncoming(Incoming { QUuid::createUuid(), *text, offeredName(path) });
        return;
    }
    const QString absolute = url.toString();
    if (SubscriptionLink::unwrapDeepLink(absolute))
        setIncoming(Incoming { QUuid::createUuid(), absolute, localized("Мой сервер") });
}

QCoro::Task<bool> Model::add(QString text, QString name)
{
    if (busy()) co_return false;
    const QPointer self(this);
    setBusy(true);
    const auto done = [this](bool result) {
        setBusy(false);
        return result;
    };

    const Offer offer = Offer::read(text);
    if (offer.subscription) {
        try {
            co_await addSubscription(offer.text);
        } catch (...) {
            if (!self) co_return false;
            setMessage(errorText(std::current_exception()));
            co_return done(false);
        }
        if (!self) co_return false;
        co_return done(true);
    }

    const auto profiles = AmneziaKey::profiles(offer.text, name);
    if (!profiles) {
        setMessage(profileFailureText(profiles.error(), languageChoice_.current()));
        co_return done(false);
    }
    // Which of them is new is decided against the record the commit changes.
    auto first = std::make_shared<std::optional<QUuid>>();
    const Change added = [first, offered = *profiles, held = held_](Saved record) -> std::optional<Saved> {
        for (const Direct &profile : offered) {
            const bool present = std::any_of(record.direct.cbegin(), record.direct.cend(),
                [&](const Direct &own) { return own.config == profile.config; });
            if (present) continue;
            record.direct.append(profile);
            if (!*first) *first = profile.id;
        }
        if (!*first) return std::nullopt;
        if (!held || !record.selected) record.selected = RowID::local(**first).text();
        return record;
    };
    const auto committed = co_await commit(added);
    if (!self) co_return false;
    if (!committed) {
        setMessage(committed.error().message);
        co_return done(false);
    }
    setMessage(*first ? QString() : localized("Этот профиль уже добавлен."));
    co_return done(true);
}
