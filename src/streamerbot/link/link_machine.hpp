#pragma once
// Every decision of the Streamer.bot link, as plain logic: no I/O and no
// clock of its own. The link's task tells it what happened (the connection
// opened, failed or ended, a text message or a sign of life came, an
// envelope from Touch Portal, a press over HTTP was written or ended), always
// with the time, and carries out what it answers: a list of effects (send
// this text, send a Ping, put this message for Touch Portal, hand this press
// to HTTP, write these console lines, close the connection, open one) and
// when it next wants to be told the time. A test walks every policy as a
// table on a made-up clock.
//
// What it holds: the lifecycle (attempts, countdowns), the greeting, per
// connection the keep-alive and the subscription fallback, and for the life
// of the link the presses (their numbers, the ones waiting for an answer,
// the ones waiting for earlier presses to be written), the notices, the
// globals, the values actions pushed, the ad timer, the group lists of the
// buttons, the code triggers, this stream's totals and the sample moments
// played.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "common/queues/envelopes.hpp"
#include "mirroring/custom_values.hpp"
#include "mirroring/sample_moments.hpp"
#include "mirroring/session_totals.hpp"
#include "streamerbot/link/link_connection.hpp"
#include "streamerbot/link/link_effects.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "streamerbot/link/link_presses.hpp"
#include "streamerbot/link/link_timing.hpp"
#include "streamerbot/link/notices.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/protocol/greeting.hpp"
#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "streamerbot/protocol/requests.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dz {

// Buttons whose group list is kept up to date with the action list; older
// ones are forgotten past this many.
inline constexpr std::size_t MAX_GROUP_BUTTONS = 512;

class LinkMachine {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // `settings`: the settings stored when the link starts; later ones come as envelopes.
    LinkMachine(LinkTiming timing, PluginSettings settings, bool verbose);

    // The link starts: the first attempt.
    void start(TimePoint now);

    // The WebSocket opened, or the attempt failed with `reason`.
    void opened(TimePoint now);
    void open_failed(TimePoint now, std::string reason);
    // What the open connection brought, in arrival order: a text message
    // (valid UTF-8), frames of any kind (a sign of life), its end by a Close
    // frame (`code` 0 when it had none), a failure, or a write that failed.
    void text(TimePoint now, std::string_view text);
    void heard(TimePoint now);
    void closed(TimePoint now, std::uint16_t code, std::string_view reason);
    void failed(TimePoint now, std::string_view error);
    void send_failed(TimePoint now, std::string_view error);

    // What Touch Portal sent, and that nothing more will come from it.
    void envelope(TimePoint now, Envelope envelope);
    void envelopes_closed(TimePoint now);

    // A press handed to HTTP: its request is all written; it ended.
    void http_written(TimePoint now, std::uint64_t press);
    void http_ended(TimePoint now, std::uint64_t press, PressOutcome outcome);

    // The time is `now`: whatever was due is done.
    void time(TimePoint now);

    // When the machine next wants time(); none when nothing is timed.
    std::optional<TimePoint> next_wake() const;
    // The effects of the inputs so far, in order, taken.
    std::vector<LinkEffect> take_effects();
    // The same, appended to `into`; the machine keeps its buffer for the next
    // input (the link's task, on the hot path: no allocation per event).
    void take_effects(std::vector<LinkEffect>& into);
    bool finished() const { return phase_ == Phase::finished; }
    // True while the WebSocket is open (from opened() until the machine closes it).
    bool connection_open() const { return phase_ == Phase::connected; }

private:
    // The lifecycle's phase; while connected, the connection says whether it is greeting or talking.
    enum class Phase { idle, attempting, counting_down, connected, finished };
    bool greeting() const { return phase_ == Phase::connected && connection_->greeting(); }
    bool talking() const { return phase_ == Phase::connected && !connection_->greeting(); }
    void advance(TimePoint now);
    void begin_connection(TimePoint now);
    void greeting_step(TimePoint now, Greeter::Step step, std::optional<LinkConnection::HeldItem> input);
    void greeting_over(TimePoint now);
    void end_connection(TimePoint now, bool restart);
    void handle_text(TimePoint now, std::string_view text);
    // An event for the mirroring: its lines and messages, this stream's
    // totals, and the ad's end.
    void stream_event(TimePoint now, const json::value& event);
    // "Play a sample moment": its event mirrored as a real one; nothing sent.
    void sample_moment(TimePoint now, SampleMoment sample);
    // "Reset this stream's totals".
    void reset_totals(ResetSessionTotals reset);
    void handle_close(TimePoint now, std::uint16_t code, std::string_view reason);
    void handle_failure(TimePoint now, std::string_view error);
    void authentication_problem(const AuthenticationProblem& problem);
    void globals_step(GlobalsStep step);
    void action_list(from_streamerbot::ActionList list);
    void press_answer(TimePoint now, const from_streamerbot::PressAnswer& answer);
    // Which ways a press may go now.
    PressRoute route() const;
    // After presses ended: the one place that decides what follows (the link
    // over, the restart for new settings under way).
    void settled(TimePoint now);
    void group_chosen(GroupChosen chosen);
    void new_settings(TimePoint now, NewSettings settings);
    void restart_when_answered(TimePoint now);
    void reconnect_now(TimePoint now, ReconnectNow request);
    void check_finished();

    void put(TouchPortalMessage message) { effects_.push_back(link_effect::Put{std::move(message)}); }
    void log(std::string line) { effects_.push_back(link_effect::Log{{std::move(line)}}); }
    void send(const json::value& request);

    LinkTiming timing_;
    bool verbose_;
    PluginSettings settings_;  // the newest settings
    PluginSettings working_;   // this attempt's copy
    Phase phase_ = Phase::idle;
    LinkLifecycle lifecycle_;

    // The connection open now (greeting or talking), made fresh for each.
    std::optional<LinkConnection> connection_;

    // For the life of the link.
    LinkNotices notices_;
    GlobalsRecord globals_;
    CustomValues custom_values_;
    ActionGroups action_groups_;
    struct ButtonGroup {
        std::string group;       // the group picked
        std::uint64_t heard = 0;  // when it was picked, counted in groups chosen
    };
    std::map<std::string, ButtonGroup, std::less<>> button_groups_;  // by button instance
    std::uint64_t buttons_heard_ = 0;
    std::optional<TimePoint> ad_ends_;
    SessionTotals totals_;
    SampleMoments samples_;
    bool closing_ = false;  // Touch Portal has gone

    std::vector<LinkEffect> effects_;
    LinkPresses presses_{timing_.press_answer, timing_.press_start, verbose_, notices_, effects_};
    MessageMemory message_memory_;         // what the last text message was read into
    std::vector<std::string> read_lines_;  // the reading's console lines, memory kept
};

}  // namespace dz
