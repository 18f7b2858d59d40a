#pragma once
// The presses that go over Streamer.bot's HTTP server (while the WebSocket is
// not open), in a task of their own: whoever hands a press over never waits
// for it, and learns from events when its request is written and how it ended.
//
// The decisions (which connection carries each press, the order of the
// writes, the bounds on starting, writing and the reply, and every reason
// text) are HttpPressMachine's; this carries out what it decides on real
// connections and tells it what came of it. No press runs late: one that
// cannot start within `start_within` of being made fails without being sent,
// a write has `write_within`, and the reply's head must come within
// `answer_within` of the press being made.
//
// Writes no console lines: the caller says what it makes of each outcome.
// An exception (a bug) ends run() with it: the link decides what it does.
// Use on the runtime's one thread.

#include "common/async/alarm.hpp"
#include "common/async/wakeup.hpp"
#include "streamerbot/link/http_press_machine.hpp"
#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dz {

// What happened to a press handed over.
struct HttpPressEvent {
    enum class Kind {
        written,  // its request is fully written: it is on its way to Streamer.bot
        ended,    // it is over: `outcome` says how (a press that fails before being written ends without `written`)
    };
    Kind kind = Kind::ended;
    std::uint64_t press = 0;  // the number it was handed over with
    PressOutcome outcome{};   // ended: how, with the address and port it was sent to

    bool operator==(const HttpPressEvent&) const = default;
};

class HttpPresses {
public:
    using Clock = std::chrono::steady_clock;

    explicit HttpPresses(const boost::asio::any_io_executor& ex, HttpPressTiming timing = {});
    ~HttpPresses();
    HttpPresses(const HttpPresses&) = delete;
    HttpPresses& operator=(const HttpPresses&) = delete;

    // Hands press number `press` over: `trigger` goes to "http://" + address
    // + ":" + port (as the settings hold them), made at `made`. Never waits.
    // When a kept-alive connection is free its request is sent before this
    // returns (its `written` event already queued). Presses handed over
    // before run() starts wait for it; after run() has ended they are dropped.
    void submit(std::uint64_t press, std::string address, std::string port, HttpTrigger trigger,
                Clock::time_point made);

    // The oldest event not taken yet.
    std::optional<HttpPressEvent> take_event();
    // Called after each event is queued, possibly from inside submit(); it
    // may ring a wake-up call, but must not hand presses over.
    void on_event(std::function<void()> notify) { notify_ = std::move(notify); }

    // The task: runs the exchanges until cancelled. Cancelling it gives up
    // every exchange in flight (their connections closed); no event follows.
    boost::asio::awaitable<void> run();

    struct Slot;

private:
    // Carries out what the machine has decided, and what that leads to,
    // until it has nothing more; then sets the alarm for its next time.
    void carry_out();
    void carry(HttpPressEffect& effect);
    void queue_event(HttpPressEvent event);

    boost::asio::awaitable<void> work(Slot& slot);
    // One step of I/O on the connection, and its report to the machine.
    boost::asio::awaitable<void> step(Slot& slot);
    boost::asio::awaitable<void> keep_time();
    void give_up_everything();

    HttpPressMachine machine_;
    std::vector<std::unique_ptr<Slot>> slots_;  // connection N of the machine is slots_[N]
    std::vector<HttpPressEffect> effects_;      // being carried out; its memory kept for the next ones
    bool carrying_ = false;
    std::deque<HttpPressEvent> events_;
    std::function<void()> notify_;
    Wakeup time_bell_;
    Alarm alarm_;
};

}  // namespace dz
