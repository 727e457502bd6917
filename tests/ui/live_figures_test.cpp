/*
 * Checks the live figures of a running tunnel: the elapsed time, the counters read from the
 * engine's status lines, and the handshake and traffic texts. The first two tests walk a table of
 * inputs and expected results. The last one also sets the process-wide interface language, so it
 * has to put it back before it ends.
 */
#include "text/formatters.h"
#include "text/localized.h"
#include "ui/live_figures.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

TEST(LiveFigures, ElapsedTextHasUnpaddedHours)
{
    // 307 s is 5 minutes and 7 seconds, hence 0:05:07. Hours may grow past two digits, and a
    // negative time is shown as zero.
    struct Case {
        qint64 seconds;
        const char *text;
    } cases[] = {
        { 0, "0:00:00" },
        { 307, "0:05:07" },
        { 3599, "0:59:59" },
        { 3600, "1:00:00" },
        { 36000 + 61, "10:01:01" },
        { 100 * 3600, "100:00:00" },
        { -5, "0:00:00" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(elapsedText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(LiveFigures, CountersAreSummedOverPeers)
{
    // An engine that is down, or text of another form, gives no counters at all, while "engine=up"
    // alone gives counters at their defaults. With two peers the bytes add up (1 + 10 and 2 + 20)
    // and the later handshake, 300, is kept.
    struct Case {
        const char *what;
        const char *text;
        std::optional<TunnelCounters> counters;
    } cases[] = {
        { "one peer",
            "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=1766232000\n"
            "last_handshake_time_nsec=5\nrx_bytes=92\ntx_bytes=148\nanswered=1\n",
            TunnelCounters { 1766232000, 92, 148 } },
        { "no handshake yet", "engine=up\nlast_handshake_time_sec=0\nrx_bytes=0\ntx_bytes=148\n",
            TunnelCounters { std::nullopt, 0, 148 } },
        { "two peers, the latest handshake",
            "engine=up\nlast_handshake_time_sec=100\nrx_bytes=1\ntx_bytes=2\n"
            "last_handshake_time_sec=300\nrx_bytes=10\ntx_bytes=20\n",
            TunnelCounters { 300, 11, 22 } },
        { "without counters", "engine=up\n", TunnelCounters {} },
        { "garbage values are skipped", "engine=up\r\nrx_bytes=x\r\ntx_bytes=-4\r\nrx_bytes=7\r\n",
            TunnelCounters { std::nullopt, 7, 0 } },
        { "engine down", "engine=down\nanswered=1\n", std::nullopt },
        { "another form", "hello\n", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(readCounters(QString::fromLatin1(c.text)), c.counters) << c.what;
}

TEST(LiveFigures, FigureTexts)
{
    // The expected texts are Russian, so the locale is pinned instead of taken from the machine.
    InterfaceLanguage::application().setSystem(
        SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    InterfaceLanguage::application().setChoice(std::nullopt);
    const QDateTime now(QDate(2026, 12, 20), QTime(12, 0), QTimeZone::utc());
    const qint64 at = now.toSecsSinceEpoch();
    EXPECT_EQ(handshakeText(std::nullopt, now), QStringLiteral("Рукопожатия ещё не было"));
    EXPECT_EQ(handshakeText(at - 12, now), QStringLiteral("Рукопожатие 12 с назад"));
    EXPECT_EQ(handshakeText(at + 3, now), QStringLiteral("Рукопожатие 0 с назад")); // a clock a little ahead
    EXPECT_EQ(handshakeText(at - 130, now), QStringLiteral("Рукопожатие 2 мин назад"));
    EXPECT_EQ(handshakeText(at - 7300, now), QStringLiteral("Рукопожатие 2 ч назад"));
    // 1536 / 1024 is 1.5, written with the Russian decimal comma.
    EXPECT_EQ(trafficText({ std::nullopt, 1536, 0 }), QStringLiteral("Получено 1,5 КБ · отправлено Ноль КБ"));
    InterfaceLanguage::application().setSystem(std::nullopt);
}

} // namespace
