// The Streamer.bot connection's schedule, walked without a network or a clock.

#include "streamerbot/link/link_lifecycle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dz {
namespace {

// One step as text: "connect", "publish Connected", "log ...", "inline ...", "wait", "run", "drop".
std::string describe(const LinkAction& a) {
    // Only publish, log and inline steps carry text that the tests compare. There is no default
    // case; a kind not listed falls through to "?", which matches no expected step.
    switch (a.kind) {
    case LinkAction::Kind::connect: return "connect";
    case LinkAction::Kind::publish_state: return "publish " + a.text;
    case LinkAction::Kind::log: return "log " + a.text;
    case LinkAction::Kind::log_inline: return "inline " + a.text;
    case LinkAction::Kind::wait_step: return "wait";
    case LinkAction::Kind::run_connection: return "run";
    case LinkAction::Kind::drop_connection: return "drop";
    }
    return "?";
}

// The steps up to and including the next one that needs a report.
std::vector<std::string> until_report(LinkLifecycle& life) {
    // Plays the part of the link's loop without doing the work: it takes steps until one needs a
    // result from outside. "connect" is to be answered by `opened` or `open_failed`, "run" by
    // `connection_ended`. The limit of 100 turns a schedule that never gets there into a failed
    // comparison rather than an endless loop.
    std::vector<std::string> steps;
    for (int guard = 0; guard < 100; ++guard) {
        LinkAction a = life.next();
        steps.push_back(describe(a));
        // Must stop here, since `next()` gives the same step again until its outcome is reported.
        if (a.kind == LinkAction::Kind::connect || a.kind == LinkAction::Kind::run_connection) break;
    }
    return steps;
}

using Steps = std::vector<std::string>;

TEST(StreamerbotLifecycle, FirstStepIsAnAttemptAndNothingIsWrittenBeforeItsOutcome) {
    LinkLifecycle life;
    EXPECT_EQ(until_report(life), Steps{"connect"});
    // Asking again before reporting answers the same attempt, with nothing else.
    EXPECT_EQ(until_report(life), Steps{"connect"});
}

// Checks the full list of steps after a failure for three delays, twice over on the same object,
// to show that nothing carries over from one failure to the next.
TEST(StreamerbotLifecycle, FailedAttemptWithRetryCountdown) {
    struct Case {
        std::uint64_t delay;
        Steps steps;
    };
    // Each second of delay gives one countdown text and one wait, so 3 gives three of each, and 0
    // goes straight to the next attempt. The closing text is written before the last wait, not
    // after it.
    const Case cases[] = {
        {0, {"publish Disconnected", "log Failed to connect to Streamer.Bot ⚠️", "log Connection refused", "connect"}},
        {1,
         {"publish Disconnected", "log Failed to connect to Streamer.Bot ⚠️", "log Connection refused",
          "inline Retrying in 1 seconds... ", "inline Trying to connect with Streamer.Bot...\n", "wait", "connect"}},
        {3,
         {"publish Disconnected", "log Failed to connect to Streamer.Bot ⚠️", "log Connection refused",
          "inline Retrying in 3 seconds... ", "wait", "inline Retrying in 2 seconds... ", "wait",
          "inline Retrying in 1 seconds... ", "inline Trying to connect with Streamer.Bot...\n", "wait", "connect"}},
    };
    for (const auto& c : cases) {
        LinkLifecycle life;
        // Brings the schedule to its "connect" step; a failure reported before that would be out
        // of turn.
        until_report(life);
        life.open_failed("Connection refused", c.delay);
        EXPECT_EQ(until_report(life), c.steps) << "delay " << c.delay;
        // Unreachable for ever: every attempt fails the same way again.
        life.open_failed("Connection refused", c.delay);
        EXPECT_EQ(until_report(life), c.steps) << "delay " << c.delay << ", second failure";
    }
}

// Steps until the first "wait", that one included.
Steps until_wait(LinkLifecycle& life) {
    // The same bounded walk as `until_report`, but it stops inside a countdown, at the point where
    // the link would be sleeping.
    Steps steps;
    for (int guard = 0; guard < 100; ++guard) {
        steps.push_back(describe(life.next()));
        if (steps.back() == "wait") break;
    }
    return steps;
}

// Interrupts countdowns of 3 at different steps and checks that no further wait follows. The
// closing text must still appear once, whichever step was interrupted.
TEST(StreamerbotLifecycle, NewSettingsDuringACountdownEndItAtOnce) {
    const std::string retry_closing = "inline Trying to connect with Streamer.Bot...\n";
    const std::string reconnect_closing = "inline Attempting to reconnect...               \n";
    struct Case {
        const char* name;
        bool lost;         // a lost connection's countdown, else a failed attempt's
        int waits_before;  // countdown steps waited before the settings came
        Steps after;       // the steps that follow the settings
    };
    const Case cases[] = {
        {"failed attempt, first step", false, 1, {retry_closing, "connect"}},
        {"failed attempt, second step", false, 2, {retry_closing, "connect"}},
        // The last step has written its closing text already.
        {"failed attempt, last step", false, 3, {"connect"}},
        // The lost connection is dropped before the next attempt.
        {"lost connection", true, 1, {reconnect_closing, "drop", "connect"}},
    };
    for (const Case& c : cases) {
        LinkLifecycle life;
        until_report(life);
        // A lost connection needs the longer way round: the attempt succeeds, the steps run up to
        // "run", and only then may its end be reported.
        if (c.lost) {
            life.opened({});
            until_report(life);
            life.connection_ended(false, 3);
        } else {
            life.open_failed("Connection refused", 3);
        }
        // Each call ends on a "wait", so the settings arrive as if during that wait. With
        // `waits_before` at 2, the texts for 3 and 2 seconds have been written and the one for 1
        // second has not.
        for (int i = 0; i < c.waits_before; ++i) until_wait(life);
        life.settings_changed();
        EXPECT_EQ(until_report(life), c.after) << c.name;
    }
}

// The connected line comes first, then the ignored users, then the state, and "run" last.
TEST(StreamerbotLifecycle, OpenConnectionAnnouncesItselfThenRuns) {
    struct Case {
        std::vector<std::string> ignored;
        Steps steps;
    };
    // No names at all means no line about ignored users, while a list holding one empty name still
    // writes the line, with empty brackets.
    const Case cases[] = {
        {{}, {"log Connected to Streamer.Bot ✅", "publish Connected", "run"}},
        {{""},
         {"log Connected to Streamer.Bot ✅", "log Ignoring the following users: []", "publish Connected", "run"}},
        {{"nightbot", "streamelements"},
         {"log Connected to Streamer.Bot ✅", "log Ignoring the following users: [nightbot, streamelements]",
          "publish Connected", "run"}},
    };
    for (const auto& c : cases) {
        LinkLifecycle life;
        until_report(life);
        life.opened(c.ignored);
        EXPECT_EQ(until_report(life), c.steps);
        EXPECT_EQ(until_report(life), Steps{"run"}) << "waits for the connection's end";
    }
}

// Like a failed attempt, but the old connection must also be dropped. That happens after the
// countdown, right before the next attempt, and with a delay of 0 as well.
TEST(StreamerbotLifecycle, LostConnectionCountsDownThenDropsAndReconnects) {
    struct Case {
        std::uint64_t delay;
        Steps steps;
    };
    // With a delay of 2, the closing text again precedes the last wait. Its trailing spaces are
    // there to cover the countdown text it overwrites.
    const Case cases[] = {
        {0, {"publish Disconnected", "log Connection with Streamer.Bot lost ⚠️", "drop", "connect"}},
        {2,
         {"publish Disconnected", "log Connection with Streamer.Bot lost ⚠️",
          "inline Attempting to reconnect in 2 seconds... ", "wait", "inline Attempting to reconnect in 1 seconds... ",
          "inline Attempting to reconnect...               \n", "wait", "drop", "connect"}},
    };
    for (const auto& c : cases) {
        LinkLifecycle life;
        until_report(life);
        life.opened({});
        until_report(life);
        life.connection_ended(false, c.delay);
        EXPECT_EQ(until_report(life), c.steps) << "delay " << c.delay;
    }
}

// The `true` marks an end that was asked for. The delay of 3600 is then ignored: no wait appears
// among the steps, and "drop" follows the state directly.
TEST(StreamerbotLifecycle, RestartReconnectsAtOnceWithoutLostLineOrCountdown) {
    LinkLifecycle life;
    until_report(life);
    life.opened({});
    until_report(life);
    life.connection_ended(true, 3600);
    EXPECT_EQ(until_report(life), (Steps{"publish Disconnected", "drop", "connect"}));
    // Reporting success again shows that the restart leaves the schedule ready for an ordinary
    // connection.
    life.opened({});
    EXPECT_EQ(until_report(life), (Steps{"log Connected to Streamer.Bot ✅", "publish Connected", "run"}));
}

// Uses the largest 64-bit delay, 18446744073709551615. Building the whole countdown in advance
// could not finish, so each step has to be worked out when it is asked for.
TEST(StreamerbotLifecycle, HugeDelayIsCountedDownLazily) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    LinkLifecycle life;
    until_report(life);
    life.open_failed("x", max);
    // Skips the state and the two log lines that come before the countdown.
    for (int i = 0; i < 3; ++i) life.next();
    EXPECT_EQ(describe(life.next()), "inline Retrying in 18446744073709551615 seconds... ");
    EXPECT_EQ(describe(life.next()), "wait");
    EXPECT_EQ(describe(life.next()), "inline Retrying in 18446744073709551614 seconds... ");
}

// A report counts only while its step is waiting for it. Others must leave the schedule as it was,
// so that a late result cannot disturb the current connection.
TEST(StreamerbotLifecycle, ReportsOutOfTurnAreIgnored) {
    LinkLifecycle life;
    until_report(life);
    life.connection_ended(false, 5);  // no connection is running
    EXPECT_EQ(until_report(life), Steps{"connect"});
    life.opened({});
    life.open_failed("late", 5);  // the attempt was already reported
    // Neither "late" nor a countdown shows up: the first report for the attempt stands.
    EXPECT_EQ(until_report(life), (Steps{"log Connected to Streamer.Bot ✅", "publish Connected", "run"}));
}

TEST(StreamerbotLifecycle, CountdownTexts) {
    // The wording stays "seconds" even for 1, and the trailing space is part of the text.
    EXPECT_EQ(countdown_step_text(CountdownKind::retry, 1), "Retrying in 1 seconds... ");
    EXPECT_EQ(countdown_step_text(CountdownKind::reconnect, 10), "Attempting to reconnect in 10 seconds... ");
    EXPECT_EQ(countdown_closing_text(CountdownKind::retry), "Trying to connect with Streamer.Bot...\n");
    // Fifteen spaces: one character longer than the step text for 1 that it overwrites.
    const std::string closing(countdown_closing_text(CountdownKind::reconnect));
    EXPECT_EQ(closing, "Attempting to reconnect..." + std::string(15, ' ') + "\n");
    // Subtracting 1 leaves out the newline, which covers nothing. The closing text is then 26 + 15
    // = 41 characters, against 40 for the step text, so no remnant of the countdown stays on the
    // line.
    EXPECT_EQ(closing.size() - 1, countdown_step_text(CountdownKind::reconnect, 1).size() + 1);
}

}  // namespace
}  // namespace dz
