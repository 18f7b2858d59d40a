#pragma once
// The presses that go over Streamer.bot's HTTP server (while the WebSocket is
// not open), in a task of their own: whoever hands a press over never waits
// for it, and learns from events when its request is written and how it ended.
//
// Each press goes out at once on a kept-alive connection that is free: the
// one the last press used when its reply has come, or another one (up to
// `connections` of them) while earlier presses still wait for theirs, so that
// a server that leaves one exchange unanswered delays no other press. The
// requests are written in the order the presses were made: a press is not
// written before the one made before it is fully written or has failed. No
// press runs late:
// - one that cannot start (a free connection, its turn to be written, and on
//   a new connection the address looked up and the connect done) within
//   `start_within` of being made fails without being sent;
// - the write of a request that does not complete within `write_within`
//   closes its connection and fails the press;
// - the reply's status line and headers must come within `answer_within` of
//   the press being made (looking up the address and connecting included).
//
// Writes no console lines: the caller says what it makes of each outcome.
// An exception (a bug) ends run() with it: the link decides what it does.
// Use on the runtime's one thread.

#include "common/async/alarm.hpp"
#include "common/async/wakeup.hpp"
#include "streamerbot/connection/http_session.hpp"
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

struct UrlTarget;

struct HttpPressTiming {
    std::chrono::milliseconds start_within{1000};   // from being made to its request starting to go out (connecting included)
    std::chrono::milliseconds write_within{10000};  // bound on writing one request
    std::chrono::milliseconds answer_within{10000};  // from being made to the reply's head
    std::size_t connections = 4;  // kept-alive connections at most (at least 1)
};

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
    struct Waiting {
        std::uint64_t press;
        std::string address;
        std::string port;
        HttpTrigger trigger;
        Clock::time_point made;
    };

    // Starts every press that can start now, fails those whose time to start
    // has passed, and sets the alarm for the next.
    void pump();
    // How long after being made a press may still start: start_within, or
    // answer_within when that is shorter.
    std::chrono::milliseconds start_bound() const;
    void start(Slot& slot, Waiting press, UrlTarget target);
    // A free connection for a request to `host_and_port`: one kept open for
    // it first, else one not open. None when every one is busy.
    Slot* free_slot(const std::string& host_and_port);
    // The press is out of the line (written, or failed before): the next may go.
    void line_moves_on(Slot& slot);
    void written(Slot& slot);
    void ended(std::uint64_t press, PressOutcome outcome);
    void ended(Slot& slot, PressResult result, std::string reason);

    boost::asio::awaitable<void> work(Slot& slot);
    boost::asio::awaitable<void> carry(Slot& slot);
    boost::asio::awaitable<void> keep_time();
    void give_up_everything();

    HttpPressTiming timing_;
    std::deque<Waiting> waiting_;  // made, not started: in the order made
    std::vector<std::unique_ptr<Slot>> slots_;
    Slot* in_line_ = nullptr;      // the press connecting or being written, if any
    std::deque<HttpPressEvent> events_;
    std::function<void()> notify_;
    Wakeup time_bell_;
    Alarm alarm_;
    bool running_ = false;
    bool stopped_ = false;
    bool pumping_ = false;
    bool pump_again_ = false;
};

}  // namespace dz
