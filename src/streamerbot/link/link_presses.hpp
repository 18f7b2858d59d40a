#pragma once
// The link's button presses, as plain logic: their numbers, which way each
// goes (over the WebSocket while it is ready, else over HTTP, or refused),
// their order (a press never overtakes an earlier one still waiting to be
// written), the presses sent over the WebSocket that wait for their answer,
// the sliders (while a slider's press has not ended, only its latest value
// waits), the presses held for a new connection while new settings restart
// the link, and how each ends (its console line, the last-press state and any
// notification). Every input that may end a press settles what waited on it
// before it returns.
//
// It appends its effects to the link machine's one stream; the machine says,
// with each input, which ways a press may go now.

#include "common/queues/envelopes.hpp"
#include "mirroring/stream_moments.hpp"
#include "streamerbot/link/link_effects.hpp"
#include "streamerbot/link/notices.hpp"
#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "streamerbot/protocol/requests.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dz {

// The Touch Portal event fired with each answer to a request a button sent
// as written ("Send a Streamer.bot request"), after the last-answer state
// (LAST_ANSWER_STATE_ID): the request's name, the answer's "status" and the
// answer, as that state shows it.
inline constexpr MomentEvent ANSWER_EVENT{"didedudozev_event_answer", {"request", "status", "answer"}};

// Which ways a press may go now.
struct PressRoute {
    bool websocket = false;  // the connection is open, greeted, and not about to restart
    bool talking = false;    // a connection is open and greeted: a press for it waits for the HTTP ones before it
    std::string address;     // Streamer.bot's HTTP server, as the newest settings hold it
    std::string http_port;
};

class LinkPresses {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // `answer_within`: how long a press over the WebSocket waits for its answer;
    // `start_within`: how long a press held for a new connection may wait.
    LinkPresses(std::chrono::milliseconds answer_within, std::chrono::milliseconds start_within, bool verbose,
                LinkNotices& notices, std::vector<LinkEffect>& out);

    // A press from Touch Portal.
    void press(TimePoint now, ActionPress press, const PressRoute& route);
    // Streamer.bot answered a press sent over the WebSocket. True when it
    // refused it for want of authentication (the press failed, saying so).
    bool answered(TimePoint now, const from_streamerbot::PressAnswer& answer, const PressRoute& route);
    // A press handed to HTTP: its request is all written; it ended.
    void http_written(TimePoint now, std::uint64_t press, const PressRoute& route);
    void http_ended(TimePoint now, std::uint64_t press, PressOutcome outcome, const PressRoute& route);
    // The time is `now`: presses that waited too long for a new connection
    // fail, unsent; presses whose answer is overdue fail (true when one was).
    void held_overdue(TimePoint now, const PressRoute& route);
    bool answers_overdue(TimePoint now, const PressRoute& route);
    // The connection ended: every press waiting for its answer is lost. With
    // `restarting` (new settings), presses wait for the new connection until
    // released (it is greeted, or none is coming).
    void connection_ended(TimePoint now, bool restarting, const PressRoute& route);
    // New settings came while presses wait for their answer on this
    // connection: later presses wait for the new one.
    void hold() { held_ = true; }
    bool held() const { return held_; }
    void release(TimePoint now, const PressRoute& route);

    // The code triggers Streamer.bot listed last, for the presses that run one.
    void code_triggers(CodeTriggerList list) { code_triggers_ = std::move(list); }
    const CodeTriggerList& code_triggers() const { return code_triggers_; }

    // Presses sent over the WebSocket still waiting for their answer.
    std::size_t unanswered() const { return book_.waiting(); }
    // True when no press is waiting for anything: to be made, written or answered.
    bool all_ended() const;
    // When the presses next need the time; none when nothing is timed.
    std::optional<TimePoint> next_wake() const;

private:
    // A press that waits: behind earlier presses over HTTP, for a new
    // connection, or a slider's latest value behind its last press.
    struct WaitingPress {
        std::uint64_t number;
        ActionPress press;
        TimePoint made;
    };

    bool must_wait(const PressRoute& route) const;
    void dispatch(TimePoint now, std::uint64_t number, ActionPress press, TimePoint made, const PressRoute& route);
    void ended(const PressOutcome& outcome);
    // A request the streamer wrote was answered: the last-answer state and its event.
    void show_answer(std::string_view request, const from_streamerbot::PressAnswer& answer);
    // What waited on presses that ended goes on: held presses in order, then sliders' latest values.
    void settle(TimePoint now, const PressRoute& route);
    void release_waiting(TimePoint now, const PressRoute& route);
    void release_sliders(TimePoint now, const PressRoute& route);

    std::chrono::milliseconds start_within_;
    bool verbose_;
    LinkNotices& notices_;
    std::vector<LinkEffect>& out_;
    PressBook book_;
    CodeTriggerList code_triggers_;
    std::uint64_t made_ = 0;                  // the presses' numbers
    std::set<std::uint64_t> http_unwritten_;  // handed to HTTP, request not all written yet
    std::set<std::uint64_t> http_pending_;    // handed to HTTP, not ended
    std::deque<WaitingPress> waiting_;
    // Sliders: the number of the press of each slider that has not ended,
    // and the latest value made meanwhile, to be sent when it ends.
    std::map<std::string, std::uint64_t, std::less<>> slider_pending_;
    std::map<std::string, WaitingPress, std::less<>> slider_latest_;
    bool held_ = false;  // presses wait for a new connection
};

}  // namespace dz
