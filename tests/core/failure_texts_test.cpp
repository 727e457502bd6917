/*
 * Checks the functions that word failures for the user against literal Russian and English
 * sentences. Each test passes a table of failures to expectWords, which asks the function under
 * test for both languages and compares the answers with the row. What does not fit such a table, a
 * JSON error worded by Qt and the state text of a subscription entry, is checked by separate
 * assertions after it. The tests share no state, so they can run in any order. A reworded sentence
 * has to be changed here in the same step, since the comparison is exact down to the punctuation.
 */
#include "core/failure_texts.h"

#include <QJsonParseError>
#include <QTimeZone>
#include <gtest/gtest.h>

// Each failure a reader returns, in the words the user reads in each language.

namespace {

// One table row: a failure and its exact text in both languages. It is an aggregate filled by
// position, so Russian comes before English; the two strings have the same type, and swapping them
// would compile and show up only as a failed comparison.
template<typename Failure> struct Words {
    Failure failure;
    QString russian;
    QString english;
};

// Callers name Failure themselves, because a braced table gives the compiler nothing to deduce it
// from; Text is deduced from the function passed in. A mismatch does not end the loop, so one run
// reports every wrong row of a table.
template<typename Failure, typename Text>
void expectWords(Text text, std::initializer_list<Words<Failure>> cases)
{
    for (const Words<Failure> &c : cases) {
        // The English sentence labels a mismatch in either language, so the log points to the row
        // even when the Russian text is the one that differs.
        EXPECT_EQ(text(c.failure, u"ru"_qs), c.russian) << qPrintable(c.english);
        EXPECT_EQ(text(c.failure, u"en"_qs), c.english) << qPrintable(c.english);
    }
}

} // namespace

// A row sets just the members its kind needs, and the designated initializers leave the others at
// their defaults: field goes with missingField, screening with screening, parameter with
// amneziaParameter and json with notJSON. The missing field's name, [peer]allowedips, has to
// appear in the sentence exactly as it was given, in lower case.
TEST(FailureTexts, WordsEachProfileFailureInBothLanguages)
{
    using Kind = ProfileFailure::Kind;
    // clang-format off
    expectWords<ProfileFailure>(profileFailureText, {
        { { .kind = Kind::tooLarge }, u"Слишком большой профиль."_qs, u"The profile is too large."_qs },
        { { .kind = Kind::malformedKey }, u"Некорректный ключ vpn://."_qs, u"Invalid vpn:// key."_qs },
        { { .kind = Kind::unknownKeyFormat }, u"Неизвестный формат ключа AmneziaVPN."_qs, u"Unknown AmneziaVPN key format."_qs },
        { { .kind = Kind::damagedKey }, u"Ключ AmneziaVPN повреждён."_qs, u"The AmneziaVPN key is damaged."_qs },
        { { .kind = Kind::notClientKey }, u"Ожидается клиентский ключ AmneziaVPN."_qs, u"An AmneziaVPN client key is expected."_qs },
        { { .kind = Kind::subscriptionKey },
            u"Это ключ подписки Amnezia Premium/Free. Он требует обращения к сервису Amnezia и здесь не поддерживается — используйте ключ своего сервера."_qs,
            u"This is an Amnezia Premium/Free subscription key. It needs the Amnezia service and is not supported here — use a key for your own server."_qs },
        { { .kind = Kind::fullAccessKey },
            u"Это ключ полного доступа к серверу: в нём нет клиентского конфига. В AmneziaVPN откройте «Поделиться» → «Подключение» и создайте ключ для устройства."_qs,
            u"This is a full-access key to the server: it holds no client configuration. In AmneziaVPN, open “Share” → “Connection” and create a key for the device."_qs },
        { { .kind = Kind::noTunnelProfile },
            u"В ключе нет профиля AmneziaWG или WireGuard. Другие протоколы AmneziaVPN не поддерживаются."_qs,
            u"The key holds no AmneziaWG or WireGuard profile. Other AmneziaVPN protocols are not supported."_qs },
        { { .kind = Kind::keys }, u"Проверьте PrivateKey и PublicKey в конфиге."_qs, u"Check PrivateKey and PublicKey in the configuration."_qs },
        { { .kind = Kind::missingField, .field = u"[peer]allowedips"_qs },
            u"В конфиге отсутствует поле [peer]allowedips"_qs, u"The configuration lacks the field [peer]allowedips"_qs },
        { { .kind = Kind::screening, .screening = ConfigCheck::Failure::commands },
            u"Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются."_qs,
            u"PreUp, PostUp, PreDown and PostDown commands are not supported in the configuration."_qs },
        { { .kind = Kind::screening, .screening = ConfigCheck::Failure::controlCharacter },
            u"В конфиге есть управляющие символы (например, нулевой байт), такой конфиг не поддерживается."_qs,
            u"The configuration contains control characters (such as a NUL byte); such a configuration is not supported."_qs },
        { { .kind = Kind::amneziaParameter,
              .parameter = { AmneziaParams::Parameter::jmax, AmneziaParams::Problem::outOfRange } },
            u"Параметр AmneziaWG Jmax вне допустимых пределов."_qs, u"AmneziaWG parameter Jmax is out of range."_qs },
        { { .kind = Kind::amneziaParameter,
              .parameter = { AmneziaParams::Parameter::i3, AmneziaParams::Problem::badTags } },
            u"Параметр AmneziaWG I3: теги пакета не разбираются."_qs, u"AmneziaWG parameter I3: the packet's tags cannot be read."_qs },
    });
    // clang-format on

    // JSON that does not parse is told in the parser's own words, whatever the language.
    QJsonParseError parsed;
    // QJsonParseError::errorString() takes its text from the error code alone, so setting the code
    // is enough and no broken document has to be parsed.
    parsed.error = QJsonParseError::UnterminatedArray;
    const ProfileFailure notJSON { .kind = Kind::notJSON, .json = QJsonParseError::UnterminatedArray };
    EXPECT_EQ(profileFailureText(notJSON, u"ru"_qs), parsed.errorString());
    EXPECT_EQ(profileFailureText(notJSON, u"en"_qs), parsed.errorString());
    // Guards the two comparisons above: two empty strings would also be equal and would prove
    // nothing.
    EXPECT_FALSE(parsed.errorString().isEmpty());
}

// Calls screeningText and amneziaParameterText directly. The profile test expects the same two
// screening sentences by way of ProfileFailure, so rewording one of them means changing both
// tables.
TEST(FailureTexts, WordsScreeningAndParameterFailuresInBothLanguages)
{
    expectWords<ConfigCheck::Failure>(screeningText,
        {
            { ConfigCheck::Failure::commands,
                u"Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются."_qs,
                u"PreUp, PostUp, PreDown and PostDown commands are not supported in the configuration."_qs },
            { ConfigCheck::Failure::controlCharacter,
                u"В конфиге есть управляющие символы (например, нулевой байт), такой конфиг не поддерживается."_qs,
                u"The configuration contains control characters (such as a NUL byte); such a configuration is not supported."_qs },
        });

    using Parameter = AmneziaParams::Parameter;
    using Problem = AmneziaParams::Problem;
    // clang-format off
    expectWords<AmneziaParams::Failure>(amneziaParameterText, {
        { { Parameter::s1, Problem::notANumber }, u"Параметр AmneziaWG S1 — не число."_qs, u"AmneziaWG parameter S1 is not a number."_qs },
        { { Parameter::h2, Problem::collides }, u"Параметр AmneziaWG H2 совпадает с типом другого сообщения."_qs, u"AmneziaWG parameter H2 equals the type of another message."_qs },
        { { Parameter::i1, Problem::tooLong }, u"Параметр AmneziaWG I1 задаёт слишком большой пакет."_qs, u"AmneziaWG parameter I1 makes a packet too large."_qs },
    });
    // clang-format on
}

// linkFailureText is given the reason and the language but not the link, so its sentences cannot
// quote what the user typed. The dots in the sample link are the single character U+2026, and
// three full stops would not match.
TEST(FailureTexts, WordsRefusedSubscriptionLinksInBothLanguages)
{
    using Failure = SubscriptionLink::Failure;
    expectWords<Failure>(linkFailureText,
        {
            { Failure::notHTTPS, u"Ссылка подписки должна начинаться с https://"_qs,
                u"The subscription link must start with https://"_qs },
            { Failure::noOrigin, u"Некорректный адрес."_qs, u"Invalid address."_qs },
            { Failure::malformed, u"Ожидается ссылка подписки вида https://…/s/…"_qs,
                u"Expected a subscription link like https://…/s/…"_qs },
        });
}

// emptySplit stands for two causes, an empty list and domains that were not found, so its sentence
// has to mention both.
TEST(FailureTexts, WordsTuningFailuresInBothLanguages)
{
    using Failure = Tuning::Failure;
    expectWords<Failure>(tuningFailureText,
        {
            { Failure::dns, u"Проверьте адреса DNS в настройках."_qs,
                u"Check the DNS addresses in Settings."_qs },
            { Failure::noInterface, u"В конфиге нет секции [Interface]."_qs,
                u"The configuration has no [Interface] section."_qs },
            { Failure::emptySplit,
                u"Раздельное туннелирование: список адресов пуст или домены не найдены."_qs,
                u"Split tunnelling: the address list is empty or the domains were not found."_qs },
        });
}

// unusableText words a bare reason, while stateText works from a whole entry and the current time.
// The lines after the table tie the two together through the lapse code.
TEST(FailureTexts, WordsWhyASubscriptionIsUnusableInBothLanguages)
{
    using Unusable = SubscriptionEntry::Unusable;
    expectWords<Unusable>(unusableText,
        {
            { Unusable::unknownDevice, u"Сервис не узнал устройство"_qs,
                u"The service did not recognise this device"_qs },
            { Unusable::accessDenied, u"Сервис отказал в доступе"_qs, u"The service denied access"_qs },
            { Unusable::trafficExhausted, u"Трафик израсходован"_qs, u"Traffic used up"_qs },
            { Unusable::expired, u"Срок подписки истёк"_qs, u"Subscription expired"_qs },
        });

    // An entry with nothing to say has no state text.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    // A default entry has not lapsed and has nothing to report at this time, so the answer is an
    // absent value and not an empty string; a caller can tell from it that there is no line to
    // show.
    SubscriptionEntry entry;
    EXPECT_EQ(stateText(entry, now, u"ru"_qs), std::nullopt);
    entry.lapsed = true;
    // The code picks the sentence: access_denied gives the same words as Unusable::accessDenied in
    // the table above.
    entry.lapseCode = u"access_denied"_qs;
    EXPECT_EQ(stateText(entry, now, u"en"_qs), u"The service denied access"_qs);
}
