#pragma once
// One WebSocket connection to Streamer.bot as the link sees it, from opened
// to its end, made fresh for each: the greeting (with authentication) and
// what came meanwhile, held for the message loop; the opening requests; the
// keep-alive (a Ping after silence, the connection lost when it stays
// unanswered); the subscription's fallback; what is said once per connection
// (a press refused for want of authentication); and a restart for new
// settings that waits for the presses sent on it. Plain logic, told the time.

#include "common/json.hpp"
#include "streamerbot/link/link_timing.hpp"
#include "streamerbot/protocol/greeting.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dz {

class LinkConnection {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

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

    // Opened at `now`; the caller starts the greeting (greeter().start()).
    LinkConnection(const LinkTiming& timing, bool verbose, TimePoint now);

    // The greeting, and what came during it.
    Greeter& greeter() { return greeter_; }
    bool greeting() const { return greeting_; }
    void hold(HeldItem item) { held_.push_back(std::move(item)); }
    // The greeting is over and went well: the requests a connection sends
    // first, in order, the globals' fetch before the one at GLOBALS_BEFORE;
    // then what came during the greeting, to be handled first and in order.
    static constexpr std::size_t GLOBALS_BEFORE = 2;
    std::vector<json::value> greeted();
    std::deque<HeldItem> take_held() { return std::exchange(held_, {}); }

    // Streamer.bot was heard from: a message, or a frame of any kind.
    void heard(TimePoint now);
    // What the keep-alive asks at `now`; `press_overdue`: a press got no
    // answer in time, which asks at once whether Streamer.bot is still there.
    enum class KeepAlive { nothing, ping, lost };
    KeepAlive keep_alive(TimePoint now, bool press_overdue);
    std::chrono::milliseconds answer_bound() const { return keep_alive_answer_; }

    // Streamer.bot refused the subscription: true the first time (ask for the
    // basic set then), false after (an older server refusing that too).
    bool fall_back_to_basic();
    // A press was refused for want of authentication: true the first time on this connection.
    bool first_authentication_demand();

    // New settings came while presses sent on this connection wait for their
    // answer: it ends once they have it.
    void restart_when_answered() { restart_pending_ = true; }
    bool restart_pending() const { return restart_pending_; }

    // When the connection next wants the time.
    std::optional<TimePoint> next_wake() const;

private:
    std::chrono::milliseconds keep_alive_;
    std::chrono::milliseconds keep_alive_answer_;
    Greeter greeter_;
    bool greeting_ = true;
    std::deque<HeldItem> held_;
    TimePoint last_heard_;                     // the last message or frame received
    std::optional<TimePoint> ping_answer_by_;  // a Ping is out: heard from by then, or lost
    bool basic_subscription_ = false;          // fell back to the basic subscription
    bool authentication_demanded_ = false;     // a press was refused for want of authentication
    bool restart_pending_ = false;
};

}  // namespace dz
