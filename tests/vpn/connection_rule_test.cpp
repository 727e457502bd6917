/*
 * Checks how a text reply about a VPN engine's status is read and how the engine is named for
 * people. Raw bytes become text or nothing through replyText(), parse() sorts that text into a
 * kind of reading, and engineText() turns an engine identifier into a phrase in a given language.
 * The tests call these functions directly with literal replies, so no engine has to run.
 */
#include "text/interface_language.h"
#include "vpn/connection_rule.h"

#include <gtest/gtest.h>

using namespace ConnectionRule;

namespace {

// Turns a reading into a string, so results can be compared and a mismatch is readable. The engine
// name of a report is left out, so the table below does not check it. Silent is the fallthrough,
// so a new alternative would also print as silent until it gets its own branch.
std::string describe(const Reading &reading)
{
    if (const auto *r = std::get_if<Report>(&reading))
        return std::string("report(keepalive=") + (r->keepalive ? "1" : "0")
            + ", handshake=" + (r->handshake ? "1" : "0") + ")";
    if (const auto *d = std::get_if<Down>(&reading)) return d->answered ? "down(answered)" : "down";
    if (std::holds_alternative<Foreign>(reading)) return "foreign";
    return "silent";
}

// The text is optional because no reply and an empty reply are different inputs: the first reads
// as Silent, the second as Foreign.
struct ParseCase {
    std::optional<QString> text;
    Reading expected;
};

} // namespace

TEST(ConnectionRule, ParseClassifiesStatusReplies)
{
    const QString up = QStringLiteral("engine=up\n");
    const QString keepalive = QStringLiteral("persistent_keepalive_interval=25\n");
    // The first line decides the kind and must match exactly, so a leading space or another line
    // before it makes the reply Foreign. For the numeric fields the value is split at hyphens, and
    // one piece that is a positive whole number is enough: "x-7" counts because of 7, while "3.5"
    // and " 3" do not. Twenty nines exceed a 64-bit integer and count as no value. A line
    // answered=1 stands in for a handshake even when the handshake time is 0.
    const ParseCase cases[] = {
        { std::nullopt, Silent {} },
        { QString(), Foreign {} },
        { QStringLiteral("\n\r\n\u2028"), Foreign {} },
        { QStringLiteral("hello"), Foreign {} },
        { QStringLiteral(" engine=up"), Foreign {} }, // lines are not trimmed
        { QStringLiteral("answered=1\nengine=up"), Foreign {} },
        { QStringLiteral("engine=down"), Down { false } },
        { QStringLiteral("engine=down\nanswered=1"), Down { true } },
        { QStringLiteral("engine=down\nanswered=1 "), Down { false } },
        { up, Report { false, false } },
        { up + QStringLiteral("persistent_keepalive_interval=0\nlast_handshake_time_sec=0"),
            Report { false, false } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=0"), Report { true, false } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=1766232000"), Report { true, true } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=-"), Report { true, false } },
        // The hyphen only separates pieces.
        { up + keepalive + QStringLiteral("last_handshake_time_sec=-5"), Report { true, true } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=0-0--"), Report { true, false } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=x-7"), Report { true, true } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=+3"), Report { true, true } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec= 3"), Report { true, false } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=3.5"), Report { true, false } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=99999999999999999999"),
            Report { true, false } },
        // A line without a positive value does not end the search.
        { up + QStringLiteral("persistent_keepalive_interval=-\npersistent_keepalive_interval=7"),
            Report { true, false } },
        { up + keepalive + QStringLiteral("last_handshake_time_sec=0\nanswered=1"), Report { true, true } },
        // Every kind of line break, a CR LF pair as one.
        { QStringLiteral("engine=up\r\npersistent_keepalive_interval=25\r\nanswered=1\r\n"),
            Report { true, true } },
        { QStringLiteral("engine=up\u2028persistent_keepalive_interval=25\u0085last_handshake_time_sec=4"),
            Report { true, true } },
        { QStringLiteral("engine=up\u000bpersistent_keepalive_interval=25\u2029x"), Report { true, false } },
        { QStringLiteral("engine=up\fpersistent_keepalive_interval=25\rlast_handshake_time_sec=9"),
            Report { true, true } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(parse(c.text)), describe(c.expected)) << (c.text ? qPrintable(*c.text) : "(none)");
}

TEST(ConnectionRule, ReplyTextIsAbsentForMissingOrInvalidUtf8)
{
    EXPECT_EQ(replyText(std::nullopt), std::nullopt);
    // The length is given explicitly: nine characters and one byte that is never valid in UTF-8.
    // That one byte makes the whole reply absent; it is not replaced or skipped.
    EXPECT_EQ(replyText(QByteArray("engine=up\xff", 10)), std::nullopt);
    EXPECT_EQ(replyText(QByteArray("\xc3", 1)), std::nullopt); // cut in the middle of a character
    // An empty reply is still a reply, so it stays present and parse() calls it Foreign, not
    // Silent.
    EXPECT_EQ(replyText(QByteArray()), QString());
    EXPECT_EQ(replyText(QByteArray("журнал")), QStringLiteral("журнал"));
}

TEST(ConnectionRule, TheEngineIsReadAndNamedForPeople)
{
    // Returns the engine by value, since the reading it comes from ends with the call. The marker
    // text keeps a reply that is no report apart from a report that names no engine, which gives
    // an empty string.
    const auto engineOf = [](const QString &text) {
        const Reading reading = parse(text);
        const auto *report = std::get_if<Report>(&reading);
        return report ? report->engine : QStringLiteral("(not a report)");
    };
    EXPECT_EQ(engineOf(QStringLiteral("engine=up\nengine_name=pelno-awg+kernel\nawg_in=3\n")),
        QStringLiteral("pelno-awg+kernel"));
    EXPECT_EQ(engineOf(QStringLiteral("engine=up\npersistent_keepalive_interval=25\n")), QString());
    // Only the reply's own line: a value that merely ends so is not the engine.
    EXPECT_EQ(engineOf(QStringLiteral("engine=up\nx_engine_name=kernel\n")), QString());

    // A name with a plus sign describes two layers, and both appear in the phrase. An unknown name
    // comes back unchanged, so a new engine still shows something.
    const struct {
        const char *engine;
        const char *text;
    } names[] = {
        { "kernel", "WireGuard в ядре Linux" },
        { "wireguard-go", "WireGuard (wireguard-go)" },
        { "amneziawg-go", "AmneziaWG (amneziawg-go)" },
        { "amneziawg-kernel", "AmneziaWG в ядре Linux" },
        { "pelno-awg+kernel", "AmneziaWG через слой Pelno, WireGuard в ядре Linux" },
        { "pelno-awg+wireguard-go", "AmneziaWG через слой Pelno, WireGuard (wireguard-go)" },
        { "something-new", "something-new" },
    };
    // A separate language object is passed in, so switching between Russian and English here
    // leaves the application-wide setting alone.
    InterfaceLanguage language;
    language.setChoice(QStringLiteral("ru"));
    for (const auto &name : names)
        EXPECT_EQ(engineText(QString::fromUtf8(name.engine), language), QString::fromUtf8(name.text))
            << name.engine;
    language.setChoice(QStringLiteral("en"));
    EXPECT_EQ(engineText(QStringLiteral("pelno-awg+kernel"), language),
        QStringLiteral("AmneziaWG through Pelno’s layer, WireGuard in the Linux kernel"));
}
