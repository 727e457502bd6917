/*
 * Checks two helpers that stand between the user and the store. updateOptions applies a change to
 * the tunnel options through a commit of Model, keeps the kill switch and split tunnelling from
 * being on together, and skips the write when nothing changes in the end. Offer::read turns an
 * offered text into the text to add and a flag that is true for web addresses; it needs neither a
 * model nor a keychain.
 */
#include "core/model.h"
#include "core/offered_file.h"
#include "core/options.h"
#include "store_support.h"
#include "support/fake_keychain.h"
#include "support/store_helpers.h"

namespace {

// Has to match the key Model reads, or the options seeded here would not be found.
const FakeKeychain::Key item { QStringLiteral("qagclkthfc.idl.bguyvb"), QStringLiteral("profiles-v1") };

// The keychain lasts for a whole test while models come and go, so a test with several cases has
// to reset it itself.
class OptionRule : public RussianSystem {
protected:
    FakeKeychain keychain;
    TestClock clock;
};

} // namespace

TEST_F(OptionRule, ClearsTheKillSwitchWithSplitTunnellingAndStoresOnlyChanges)
{
    struct Case {
        const char *what;
        TunnelOptions before;
        std::function<void(TunnelOptions &)> change;
        TunnelOptions after;
        bool writes;
    };
    // Split tunnelling wins whichever is set last. From killSwitch, choosing a split mode gives
    // splitOnly. From splitOnly, setting the kill switch is undone by the rule, so the result
    // equals the start and nothing is written.
    TunnelOptions killSwitch;
    killSwitch.killSwitch = true;
    TunnelOptions splitOnly;
    splitOnly.split = SplitMode::only;
    TunnelOptions dns;
    dns.dns = QStringLiteral("9.9.9.9");
    const Case cases[] = {
        { "a plain change is stored", TunnelOptions(), [](TunnelOptions &o) { o.killSwitch = true; },
            killSwitch, true },
        { "choosing a split mode clears the kill switch", killSwitch,
            [](TunnelOptions &o) { o.split = SplitMode::only; }, splitOnly, true },
        { "the kill switch cannot be set while split", splitOnly,
            [](TunnelOptions &o) { o.killSwitch = true; }, splitOnly, false },
        { "no change, no write", dns, [](TunnelOptions &o) { o.dns = QStringLiteral("9.9.9.9"); }, dns,
            false },
    };
    for (const auto &c : cases) {
        Saved record;
        record.options = c.before;
        keychain.items[item] = record.encoded();
        // Without this an update from an earlier case would count for this one.
        keychain.calls.clear();
        Model model(keychain, clock, InterfaceLanguage::application());
        settled(model);
        // True also when no write was needed: an unchanged record is a success.
        EXPECT_TRUE(QCoro::waitFor(updateOptions(model, c.change))) << c.what;
        EXPECT_EQ(model.saved().options, c.after) << c.what;
        EXPECT_EQ(keychain.calls.contains(QStringLiteral("update")), c.writes) << c.what;
    }
}

TEST_F(OptionRule, AFailedCommitBecomesTheMessageAndChangesNothing)
{
    // The item has to exist so that the write goes through update, the call made to fail below.
    keychain.items[item] = Saved().encoded();
    keychain.updateFailure = FakeKeychain::unavailable();
    Model model(keychain, clock, InterfaceLanguage::application());
    settled(model);
    EXPECT_FALSE(QCoro::waitFor(updateOptions(model, [](TunnelOptions &o) { o.autoConnect = true; })));
    EXPECT_EQ(model.saved().options, TunnelOptions());
    EXPECT_EQ(model.message(), QStringLiteral("Не удалось сохранить профиль в связку ключей."));
}

TEST(Offer, ReadsAnOfferedTextTheWayAddingDoes)
{
    struct Case {
        QString offered;
        Offer offer;
    };
    const Case cases[] = {
        { "  https://sub.example.net/s/abc\n", { "https://sub.example.net/s/abc", true } },
        { "http://sub.example.net/s/abc", { "http://sub.example.net/s/abc", true } },
        { "[Interface]\nPrivateKey = x\n", { "[Interface]\nPrivateKey = x", false } },
        { "pelno://add/vpn.example.com/s/abc", { "https://vpn.example.com/s/abc", true } },
        { "awg://add/vpn%3A%2F%2FAAAA", { "vpn://AAAA", false } },
        { "vpn://AAAA", { "vpn://AAAA", false } },
        { "ftp://example.net/x", { "ftp://example.net/x", false } },
        { "", { "", false } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Offer::read(c.offered), c.offer) << qPrintable(c.offered);
}
