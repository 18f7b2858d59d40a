#pragma once
// The Streamer.bot connection's life as plain logic: the attempt loop, the
// console texts, the countdowns and the restart rule. It is told what happened
// (a connection opened, an attempt failed, a connection ended) and answers,
// one step at a time, what the link does next, and when a countdown step it
// is told of ends. No I/O and no clock of its own: the link's coroutine
// carries the steps out, and a test can walk the whole schedule without a
// network.

#include <chrono>
#include <cstdint>
#include <optional>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Touch Portal state that shows whether the Streamer.bot connection is open.
inline constexpr std::string_view CONNECTION_STATE_ID = "didedudozev_connected";
inline constexpr std::string_view CONNECTED = "Connected";
inline constexpr std::string_view DISCONNECTED = "Disconnected";

enum class CountdownKind {
    retry,      // after a failed attempt
    reconnect,  // after a lost connection
};

// "Retrying in 3 seconds... " / "Attempting to reconnect in 3 seconds... "
// ("seconds" also for 1, and a trailing space).
std::string countdown_step_text(CountdownKind kind, std::uint64_t seconds_left);
// Written after the step text for 1; ends the console line. The reconnect text
// is padded with fifteen spaces so that it covers the longer step text.
std::string_view countdown_closing_text(CountdownKind kind);

// One thing the link does next.
struct LinkAction {
    enum class Kind {
        connect,          // take fresh settings and open the WebSocket; report opened() or open_failed()
        publish_state,    // put the connection state `text` on the Touch Portal outbox
        log,              // log(text)
        log_inline,       // log_inline(text)
        wait_step,        // wait one countdown step
        run_connection,   // send the opening requests, run the message loop; report connection_ended()
        drop_connection,  // drop the WebSocket, without a closing handshake
    };
    Kind kind;
    std::string text;

    bool operator==(const LinkAction&) const = default;
};

class LinkLifecycle {
public:
    // The next step. After connect or run_connection, report the outcome
    // before asking again (until then the same step is answered).
    LinkAction next();

    // The WebSocket opened; the users ignored by the working copy of the settings.
    void opened(const std::vector<std::string>& ignored_chat_users);
    // The attempt failed with `description`; the working copy's reconnect delay.
    void open_failed(std::string description, std::uint64_t delay_seconds);
    // The message loop ended (its own line already logged). A requested restart
    // reconnects at once; otherwise the connection counts as lost.
    void connection_ended(bool restart_requested, std::uint64_t delay_seconds);
    // New settings came during a countdown step: the countdown ends now, its
    // line closed with its closing text, and the next attempt follows at once.
    void settings_changed();

    // The countdown's time: after a wait_step, one step of `step` starts at
    // `now`; step_over() is true once it has passed (and the step is done).
    using TimePoint = std::chrono::steady_clock::time_point;
    void step_started(TimePoint now, std::chrono::milliseconds step) { step_ends_ = now + step; }
    std::optional<TimePoint> step_ends() const { return step_ends_; }
    bool step_over(TimePoint now);

private:
    enum class Waiting { nothing, open, connection };

    std::deque<LinkAction> steps_;        // to do now, in order
    CountdownKind countdown_kind_ = CountdownKind::retry;
    std::uint64_t countdown_left_ = 0;    // countdown steps still to show
    std::deque<LinkAction> after_countdown_;
    Waiting waiting_ = Waiting::nothing;
    std::optional<TimePoint> step_ends_;  // a countdown step under way ends then
};

}  // namespace dz
