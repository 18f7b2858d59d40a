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
// buttons and the code triggers.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "common/queues/envelopes.hpp"
#include "mirroring/custom_values.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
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

// The link's times; the program uses the defaults, tests shorter ones.
struct LinkTiming {
    // Silence from Streamer.bot (no message, no frame of any kind) after which a Ping goes out.
    std::chrono::milliseconds keep_alive{30000};
    // After a Ping, how long the connection may stay silent before it counts
    // as lost: a half-open connection.
    std::chrono::milliseconds keep_alive_answer{10000};
    std::chrono::milliseconds countdown_step{1000};  // one countdown step
    // How late a press may start going out, from the moment it is made: over
    // HTTP, or over the new connection when new settings restart the link.
    std::chrono::milliseconds press_start{1000};
    // Bound on one press over HTTP, from the moment it is made.
    std::chrono::milliseconds http_timeout{10000};
    // How long a press sent over the WebSocket waits for Streamer.bot's answer.
    std::chrono::milliseconds press_answer{10000};
    // Bound on opening the WebSocket (lookup, connect and opening handshake),
    // about what Windows itself allows a TCP connect.
    std::chrono::milliseconds connect_timeout{20000};
    // Bound on every write to Streamer.bot: one that does not complete ends the connection.
    std::chrono::milliseconds write_bound{10000};
    // With a password set: how long a new connection waits for Streamer.bot's
    // Hello, and then for the answer to the Authenticate request.
    std::chrono::milliseconds hello_timeout{5000};
    std::chrono::milliseconds authentication_timeout{5000};
    std::chrono::milliseconds globals_timeout{10000};  // bound on one fetch of the globals
    std::chrono::milliseconds ad_second{1000};         // one second of an ad's length
    // Called with each text message received, before it is handled, with
    // each event of the presses over HTTP, and each time the link's alarm
    // rings; none in the program. Tests throw from them to see a failure in
    // each part of the link.
    std::function<void(const std::string&)> on_text;
    std::function<void()> on_http_event;
    std::function<void()> on_alarm;
};

// What the link's task does, in the order given.
namespace link_effect {

struct Open {  // open the WebSocket at `url` (within LinkTiming::connect_timeout); report opened() or open_failed()
    std::string url;
    bool operator==(const Open&) const = default;
};
struct AbandonAttempt {  // give up the attempt to open under way (new settings came); report nothing of it
    bool operator==(const AbandonAttempt&) const = default;
};
struct SendText {  // one text message on the WebSocket
    std::string text;
    bool operator==(const SendText&) const = default;
};
struct SendPing {  // a Ping frame
    bool operator==(const SendPing&) const = default;
};
struct Close {  // close the WebSocket, without a closing handshake; nothing more is reported of it
    bool operator==(const Close&) const = default;
};
struct Put {  // one message for Touch Portal, on the outbox
    json::value message;
    bool operator==(const Put&) const = default;
};
struct PressOverHttp {  // hand the press to the HTTP presses; report http_written() and http_ended()
    std::uint64_t press = 0;
    std::string address;
    std::string port;
    HttpTrigger trigger;
    std::chrono::steady_clock::time_point made{};
    bool operator==(const PressOverHttp&) const = default;
};
struct Log {  // console lines, in one write
    std::vector<std::string> lines;
    bool operator==(const Log&) const = default;
};
struct LogInline {  // a console text that the next one overwrites (a countdown)
    std::string text;
    bool operator==(const LogInline&) const = default;
};
struct Finish {  // Touch Portal has gone and every press it made has ended: the link is over
    bool operator==(const Finish&) const = default;
};

}  // namespace link_effect

using LinkEffect = std::variant<link_effect::Open, link_effect::AbandonAttempt, link_effect::SendText,
                                link_effect::SendPing, link_effect::Close, link_effect::Put,
                                link_effect::PressOverHttp, link_effect::Log, link_effect::LogInline,
                                link_effect::Finish>;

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
    bool connection_open() const { return phase_ == Phase::greeting || phase_ == Phase::talking; }

private:
    enum class Phase { idle, attempting, counting_down, greeting, talking, finished };
    // What the connection brought while the greeting was under way, held for the message loop.
    struct HeldText {
        std::string text;
    };
    struct HeldClose {
        std::uint16_t code;
        std::string reason;
    };
    struct HeldFailure {
        std::string error;
    };
    using HeldItem = std::variant<HeldText, HeldClose, HeldFailure>;
    // A press that waits for earlier presses over HTTP to be written, so as not to overtake them.
    struct WaitingPress {
        std::uint64_t number;
        ActionPress press;
        TimePoint made;
    };

    void advance(TimePoint now);
    void begin_connection(TimePoint now);
    void greeting_step(TimePoint now, const Greeter::Step& step, std::optional<HeldItem> input);
    void greeting_over(TimePoint now);
    void end_connection(TimePoint now, bool restart);
    void handle_text(TimePoint now, std::string_view text);
    void handle_close(TimePoint now, std::uint16_t code, std::string_view reason);
    void handle_failure(TimePoint now, std::string_view error);
    void authentication_problem(const AuthenticationProblem& problem);
    void globals_step(GlobalsStep step);
    void action_list(from_streamerbot::ActionList list);
    void press_answer(TimePoint now, const from_streamerbot::PressAnswer& answer);
    void press(TimePoint now, ActionPress press);
    void dispatch(TimePoint now, std::uint64_t number, ActionPress press, TimePoint made);
    void release_waiting_presses(TimePoint now);
    // True when a new press must wait behind others, or for the new connection.
    bool press_must_wait() const;
    void restart_overdue(TimePoint now);
    void press_ended(const PressOutcome& outcome);
    void release_sliders(TimePoint now);
    void group_chosen(GroupChosen chosen);
    void new_settings(TimePoint now, NewSettings settings);
    void restart_when_answered(TimePoint now);
    void reconnect_now(TimePoint now, ReconnectNow request);
    void send_ping(TimePoint now);
    void check_finished();

    void put(json::value message) { effects_.push_back(link_effect::Put{std::move(message)}); }
    void log(std::string line) { effects_.push_back(link_effect::Log{{std::move(line)}}); }
    void send(const json::value& request);

    LinkTiming timing_;
    bool verbose_;
    PluginSettings settings_;  // the newest settings
    PluginSettings working_;   // this attempt's copy
    Phase phase_ = Phase::idle;
    LinkLifecycle lifecycle_;
    TimePoint countdown_until_{};

    // The connection open now.
    std::optional<Greeter> greeter_;
    std::deque<HeldItem> held_;
    TimePoint last_heard_{};                   // the last message or frame received
    std::optional<TimePoint> ping_answer_by_;  // a Ping is out: heard from by then, or lost
    bool basic_subscription_ = false;          // fell back to the basic subscription
    bool restart_pending_ = false;             // new settings came: restart once the presses sent are answered
    bool authentication_demanded_ = false;     // a press was refused for want of authentication

    // For the life of the link.
    LinkNotices notices_;
    GlobalsRecord globals_;
    CustomValues custom_values_;
    CodeTriggerList code_triggers_;  // the code triggers Streamer.bot listed last
    ActionGroups action_groups_;
    struct ButtonGroup {
        std::string group;       // the group picked
        std::uint64_t heard = 0;  // when it was picked, counted in groups chosen
    };
    std::map<std::string, ButtonGroup, std::less<>> button_groups_;  // by button instance
    std::uint64_t buttons_heard_ = 0;
    std::optional<TimePoint> ad_ends_;
    PressBook presses_;
    std::uint64_t presses_made_ = 0;          // the presses' numbers
    std::set<std::uint64_t> http_unwritten_;  // presses handed to HTTP whose request is not written yet
    std::set<std::uint64_t> http_pending_;    // presses handed to HTTP that have not ended
    std::deque<WaitingPress> waiting_presses_;
    // Sliders: the number of the press of each slider that has not ended,
    // and the latest value made meanwhile, to be sent when it ends.
    std::map<std::string, std::uint64_t, std::less<>> slider_pending_;
    std::map<std::string, WaitingPress, std::less<>> slider_latest_;
    // New settings came while connected: from then until the new connection
    // is greeted (or fails), presses wait for it, each LinkTiming::press_start at most.
    bool restarting_ = false;
    bool closing_ = false;  // Touch Portal has gone

    std::vector<LinkEffect> effects_;
};

}  // namespace dz
