/*
 * Checks the two steps that lead to the phase on screen. wantedPhase() maps the controller and
 * tunnel states to a phase, and PhasePacing delays or inserts phases so that the intermediate ones
 * stay visible for 1.2 s. The pacing keeps no timer here: sync() and resume() return the moment at
 * which they want to be called again, and run() plays the clock. Nothing really waits, so the
 * times in the tables are exact.
 */
#include "ui/phase_pacing.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

namespace {

using enum Phase;

// Relies on the Phase values counting from zero in the order of this list; a phase added or moved
// there has to be added or moved here too.
const char *name(Phase phase)
{
    static const char *const names[] = { "off", "connecting", "on", "unanswered", "disconnecting" };
    return names[int(phase)];
}

// One state and the phase it should ask for; the text names the row in a failure.
struct WantedCase {
    const char *what;
    PhaseInputs inputs;
    Phase wanted;
};

// The first rows set several conditions at once to fix which one wins. A preparing controller
// gives connecting even over a connected tunnel, and without the restored flag that same tunnel
// gives off. Rows that leave out the last input use its default, which stands for no answer yet.
const WantedCase wantedCases[] = {
    { "controller preparing wins over everything",
        { true, false, false, TunnelStatus::Connected, ConnectionState::connected }, connecting },
    { "VPN preparing before restore", { false, true, false, TunnelStatus::Invalid }, connecting },
    { "not restored yet", { false, false, false, TunnelStatus::Connected, ConnectionState::connected }, off },
    { "connecting", { false, false, true, TunnelStatus::Connecting }, connecting },
    { "reasserting", { false, false, true, TunnelStatus::Reasserting }, connecting },
    { "connected and confirmed", { false, false, true, TunnelStatus::Connected, ConnectionState::connected },
        on },
    { "connected, unanswered", { false, false, true, TunnelStatus::Connected, ConnectionState::unanswered },
        unanswered },
    { "connected, no answer yet", { false, false, true, TunnelStatus::Connected }, connecting },
    { "connected, still connecting",
        { false, false, true, TunnelStatus::Connected, ConnectionState::connecting }, connecting },
    { "connected, stopped by the verdict",
        { false, false, true, TunnelStatus::Connected, ConnectionState::stopped }, connecting },
    { "disconnecting", { false, false, true, TunnelStatus::Disconnecting }, disconnecting },
    { "disconnected", { false, false, true, TunnelStatus::Disconnected }, off },
    { "invalid", { false, false, true, TunnelStatus::Invalid }, off },
};

TEST(PhasePacing, WantedPhaseFollowsTheStateInOrder)
{
    for (const auto &c : wantedCases)
        EXPECT_STREQ(name(wantedPhase(c.inputs)), name(c.wanted)) << c.what;
}

// A change of the wanted phase (or of the restored flag) at a moment, in ms.
struct Change {
    int at;
    Phase wanted;
    // Rows that leave this out play after the restore, when pacing applies.
    bool restored = true;
};
// A phase and the moment it appeared, in ms from the start.
struct Shown {
    int at;
    Phase phase;
    bool operator==(const Shown &) const = default;
};
struct PacingCase {
    const char *what;
    std::vector<Change> changes; // the first one is the view coming on screen
    std::vector<Shown> shown; // every change of the phase on screen
};

// Runs the changes in time order, waking the pacing when it asked to be woken
// unless a newer change replaced it first, and records what the screen shows.
std::vector<Shown> run(const std::vector<Change> &changes)
{
    const QDateTime start(QDate(2026, 12, 20), QTime(12, 0), QTimeZone::utc());
    PhasePacing pacing;
    std::vector<Shown> shown;
    std::optional<QDateTime> due;
    // The newest wanted phase. resume() is handed this one, so a wake-up acts on what is wanted
    // then and not on what started the hold.
    Phase wanted = off;
    auto record = [&](const QDateTime &at) {
        // Only a phase that differs from the last one is noted, so a call that leaves the screen
        // as it was adds no row.
        if (shown.empty() || shown.back().phase != pacing.shown())
            shown.push_back({ int(start.msecsTo(at)), pacing.shown() });
    };
    // Goes on after the last change for as long as a wake-up is due, or the end of a hold would be
    // missed.
    for (size_t next = 0; next < changes.size() || due;) {
        // A change at the very moment of a wake-up comes after it, since the comparison is strict.
        const bool changeFirst = next < changes.size() && (!due || start.addMSecs(changes[next].at) < *due);
        if (changeFirst) {
            const Change &c = changes[next++];
            const QDateTime at = start.addMSecs(c.at);
            wanted = c.wanted;
            // Each sync() replaces the earlier wake-up, also with none when nothing is left to
            // wait for.
            due = pacing.sync(wanted, c.restored, at);
            record(at);
        } else {
            const QDateTime at = *due;
            due = pacing.resume(wanted, at);
            record(at);
            // A wake-up that asks for its own moment again would keep this loop running forever.
            EXPECT_TRUE(!due || *due > at) << "woken again for the same moment";
        }
    }
    return shown;
}

// The hold counts from the moment the intermediate phase appeared: connecting shown at 10 gives
// way at 1210, though on was wanted at 100. Going from off to on at 500 inserts connecting, so on
// follows at 1700. Once the hold is over a change shows at once, as on does at 5000. Before the
// restore phases are copied with neither hold nor insertion.
const PacingCase pacingCases[] = {
    { "a tunnel that connects within 100 ms still shows connecting for 1.2 s",
        { { 0, off }, { 10, connecting }, { 100, on } }, { { 0, off }, { 10, connecting }, { 1210, on } } },
    { "off straight to on passes through connecting", { { 0, off }, { 500, on } },
        { { 0, off }, { 500, connecting }, { 1700, on } } },
    { "on straight to off passes through disconnecting for 1.2 s", { { 0, on }, { 1000, off } },
        { { 0, on }, { 1000, disconnecting }, { 2200, off } } },
    { "from connecting, unanswered waits out the hold and then shows at once",
        { { 0, off }, { 100, connecting }, { 500, unanswered } },
        { { 0, off }, { 100, connecting }, { 1300, unanswered } } },
    { "a long connection gives way to on at once", { { 0, off }, { 100, connecting }, { 5000, on } },
        { { 0, off }, { 100, connecting }, { 5000, on } } },
    { "a flicker back to off during the hold ends in off after it",
        { { 0, off }, { 100, connecting }, { 300, off } },
        { { 0, off }, { 100, connecting }, { 1300, off } } },
    { "back to connecting within the hold leaves nothing to do when it ends",
        { { 0, off }, { 100, connecting }, { 300, off }, { 400, connecting } },
        { { 0, off }, { 100, connecting } } },
    { "the wanted phase read after the hold wins, not the one that started it",
        { { 0, off }, { 100, connecting }, { 300, unanswered }, { 900, on } },
        { { 0, off }, { 100, connecting }, { 1300, on } } },
    { "moving to another server: on, connecting, then on again",
        { { 0, on }, { 100, connecting }, { 200, on } }, { { 0, on }, { 100, connecting }, { 1300, on } } },
    { "unanswered gives way to off at once", { { 0, unanswered }, { 100, off } },
        { { 0, unanswered }, { 100, off } } },
    { "disconnecting shown by the tunnel itself, then on: straight to on after the hold",
        { { 0, on }, { 100, disconnecting }, { 200, on } },
        { { 0, on }, { 100, disconnecting }, { 1300, on } } },
    { "before restore every change is copied directly",
        { { 0, off, false }, { 100, connecting, false }, { 200, off, false } },
        { { 0, off }, { 100, connecting }, { 200, off } } },
    { "restore finding a running tunnel shows on at once", { { 0, off, false }, { 50, on, true } },
        { { 0, off }, { 50, on } } },
    { "restore copies once more, then pacing is armed",
        { { 0, connecting, false }, { 300, connecting, true }, { 400, on }, { 500, off } },
        { { 0, connecting }, { 400, on }, { 500, disconnecting }, { 1700, off } } },
};

TEST(PhasePacing, IntermediatePhasesStayAndAreNeverSkipped)
{
    for (const auto &c : pacingCases) {
        const auto shown = run(c.changes);
        EXPECT_EQ(shown, c.shown) << c.what;
        // Prints the whole sequence that was seen, one phase a line, as the comparison alone does
        // not give the phases by name.
        if (shown != c.shown) {
            for (const auto &s : shown)
                ADD_FAILURE() << "  " << s.at << " ms: " << name(s.phase);
        }
    }
}

} // namespace
