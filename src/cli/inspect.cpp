#include "cli/commands.h"
#include "core/failure_texts.h"
#include "core/offered_file.h"
#include "formats/amnezia_key.h"
#include "formats/config_text.h"
#include "formats/subscription_link.h"
#include "records/saved.h"
#include "text/localized.h"

#include <QFile>
#include <cstdio>
#include <optional>

QString oneLine(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return text;
}

int inspectCommand(const CommandIO &io)
{
    if (io.args.size() > 1) return 2;
    const QString source = io.args.value(0, QStringLiteral("-"));

    QFile file;
    bool opened = false;
    QString fallbackName;
    if (source == u"-") {
        opened = file.open(stdin, QIODevice::ReadOnly);
        fallbackName = localized("Мой сервер");
    } else {
        file.setFileName(source);
        opened = file.open(QIODevice::ReadOnly);
        fallbackName = offeredName(source);
    }
    const auto text = opened ? readOfferedText(file) : std::nullopt;
    if (!text) {
        io.out << "error\t" << localized("Не удалось прочитать файл.") << '\n';
        return 1;
    }

    // Read as an add would: a deep link carries a subscription link.
    const Offer offer = Offer::read(*text);
    if (offer.subscription) {
        const auto link = SubscriptionLink::parse(offer.text);
        if (!link) {
            io.out << "error\t" << linkFailureText(link.error(), currentLanguage()) << '\n';
            return 1;
        }
        io.out << "subscription\t" << oneLine(link->url.toString(QUrl::FullyEncoded)) << '\n';
        return 0;
    }

    const auto profiles = AmneziaKey::profiles(offer.text, fallbackName);
    if (!profiles) {
        io.out << "error\t" << oneLine(profileFailureText(profiles.error(), currentLanguage())) << '\n';
        return 1;
    }
    for (const Direct &profile : *profiles)
        io.out << "profile\t" << oneLine(profile.name) << '\t' << ConfigText::protocolLabel(profile.config)
               << '\n';
    return 0;
}
