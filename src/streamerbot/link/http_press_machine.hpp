#pragma once
// Every decision of the presses over Streamer.bot's HTTP server, as plain
// logic: no I/O and no clock of its own. The task around it tells it what
// happened, always with the time (a press handed over; a connection's address
// looked up, connected, failed; a request written or not; a reply's head come,
// or reading it failed; a reply read to its end; the time), and carries out
// what it answers: a list of effects (look up and connect connection N, send
// this request on it, finish the write, read the reply, close it; the press's
// `written` event, its `ended` event with its outcome) and when it next wants
// to be told the time. A test walks every policy as a script on a made-up clock.
//
// The policies (every reason text is made here):
// - A press goes on a free connection: one kept open to the same address and
//   port, else one not open, else one kept open elsewhere (closed for it); up
//   to `connections` of them, so that a server that leaves one exchange
//   unanswered delays no other press.
// - The requests are written in the order the presses were made: a press does
//   not start before the one made before it is fully written or has failed.
// - A press that cannot start (a free connection, its turn, and on a new
//   connection the address looked up and the connect done) within
//   `start_within` of being made fails without being sent; a connection that
//   connects too late is closed, its request never written.
// - The write of a request must end within `write_within`; the reply's status
//   line and headers (and the rest of the reply, for the connection to be
//   kept) within `answer_within` of the press being made.
// - A kept connection the server has closed, found before anything was sent,
//   gives the press to a new connection; a press that was sent is never sent again.
//
// The effects that start I/O on a connection are answered by the inputs named
// beside them; until then the connection is busy. A bound that passes closes
// the connection: the step under way then ends with an error, reported as
// usual, and the press ends with the bound's reason.

#include "streamerbot/connection/http_session.hpp"
#include "streamerbot/connection/url_target.hpp"
#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dz {

struct HttpPressTiming {
    std::chrono::milliseconds start_within{1000};   // from being made to its request starting to go out (connecting included)
    std::chrono::milliseconds write_within{10000};  // bound on writing one request
    std::chrono::milliseconds answer_within{10000};  // from being made to the reply's head
    std::size_t connections = 4;  // kept-alive connections at most (at least 1)
};

// What the presses' task does, in the order given. Views and pointers point
// into the machine: they hold until the connection's step they start is
// reported.
namespace http_press_effect {

// Look up `host` (bounded by `by`); report looked_up() or lookup_failed().
struct LookUp {
    std::size_t connection = 0;
    std::string_view host;
    std::string_view port;
    std::chrono::steady_clock::time_point by{};
};
// Connect to the addresses found, for requests to `host_and_port`; report connected() or connect_failed().
struct Connect {
    std::size_t connection = 0;
    std::string_view host_and_port;
};
// Start sending `request` with one send that never waits; report
// send_started(). On a kept connection (`kept_for` not empty) first check
// that it can still carry a request there; report kept_gone() when it cannot.
struct Send {
    std::size_t connection = 0;
    const HttpRequest* request = nullptr;
    std::string_view kept_for;
};
// Write what the first send left; report written() or write_failed().
struct FinishSend {
    std::size_t connection = 0;
};
// Read the reply's status line and headers; report replied() or reply_failed().
struct ReadHead {
    std::size_t connection = 0;
};
// Read the rest of the reply; report reply_read().
struct ReadRest {
    std::size_t connection = 0;
};
// Close the connection: the step under way on it ends with an error.
struct Close {
    std::size_t connection = 0;
};
// The press's request is fully written: its `written` event.
struct Written {
    std::uint64_t press = 0;
};
// The press is over: its `ended` event.
struct Ended {
    std::uint64_t press = 0;
    PressOutcome outcome;
};

}  // namespace http_press_effect

using HttpPressEffect =
    std::variant<http_press_effect::LookUp, http_press_effect::Connect, http_press_effect::Send,
                 http_press_effect::FinishSend, http_press_effect::ReadHead, http_press_effect::ReadRest,
                 http_press_effect::Close, http_press_effect::Written, http_press_effect::Ended>;

class HttpPressMachine {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    explicit HttpPressMachine(HttpPressTiming timing);

    // The task runs: presses handed over before wait for this.
    void start(TimePoint now);
    // The task ends: every connection is closed, every press dropped; nothing follows.
    void stop();
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }

    // Press number `press`: `trigger` for "http://" + address + ":" + port, made at `made`.
    void press(TimePoint now, std::uint64_t press, std::string address, std::string port, HttpTrigger trigger,
               TimePoint made);

    // What came of the effects, on connection `connection`.
    void looked_up(TimePoint now, std::size_t connection);
    void lookup_failed(TimePoint now, std::size_t connection, std::string_view error);
    void connected(TimePoint now, std::size_t connection);
    void connect_failed(TimePoint now, std::size_t connection, std::string_view error);
    // The kept connection cannot carry the request (it is closed now); nothing was sent.
    void kept_gone(TimePoint now, std::size_t connection);
    // How the first send went (`error` says why when it failed: the connection is closed).
    void send_started(TimePoint now, std::size_t connection, SendStart how, std::string_view error);
    void written(TimePoint now, std::size_t connection);
    void write_failed(TimePoint now, std::size_t connection, std::string_view error);
    // The reply's status (not an interim one) and reason phrase, or why none came (the connection is closed).
    void replied(TimePoint now, std::size_t connection, unsigned status, std::string_view reason);
    void reply_failed(TimePoint now, std::size_t connection, std::string_view error);
    // The reply is read to its end; `kept_open`: the connection can carry the next request.
    void reply_read(TimePoint now, std::size_t connection, bool kept_open);

    // The time is `now`: whatever was due is done.
    void time(TimePoint now);

    // When the machine next wants time(); none when nothing is timed.
    std::optional<TimePoint> next_wake() const;
    // The effects of the inputs so far, appended to `into` (swapped in when
    // it is empty: the two buffers keep their memory for the next inputs).
    void take_effects(std::vector<HttpPressEffect>& into);
    std::vector<HttpPressEffect> take_effects();

private:
    struct Press {
        std::uint64_t number = 0;
        std::string address;
        std::string port;
        HttpTrigger trigger;
        TimePoint made{};
    };
    // What a press ends with when the bound of the step under way passes.
    enum class Late { not_connected, not_taken, no_reply };
    struct Connection {
        enum class Phase {
            free,         // no press: ready for one
            sending,      // the first send asked for
            looking_up,   // a new connection: its address looked up
            connecting,   // then connected
            writing,      // writing what the first send left
            awaiting,     // written: the reply's head awaited
            finishing,    // the press has ended: the rest of its reply read
        };
        Phase phase = Phase::free;
        bool kept = false;     // the send under way is on a kept connection
        std::string open_to;   // where the open connection goes; empty when none is open
        // The press carried.
        std::uint64_t press = 0;
        std::string address;
        std::string port;
        UrlTarget target;
        HttpRequest request;
        TimePoint made{};
        bool reported = false;  // its `ended` event is given
        // When the step under way is given up (the connection closed), and what the press then ends with.
        TimePoint deadline = TimePoint::max();
        Late late = Late::no_reply;
        bool expired = false;  // the deadline passed: the connection was closed for it
    };
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // Fails the presses whose time to start has passed, and starts the next
    // one that can start, if any.
    void pump(TimePoint now);
    std::chrono::milliseconds start_bound() const;
    // A free connection for a request to `host_and_port`, NONE when every one is busy.
    std::size_t free_connection(const std::string& host_and_port) const;
    // The press on `n` (busy from now on), with what it is sent to.
    void take_on(std::size_t n, std::uint64_t press, std::string address, std::string port, UrlTarget target,
                 HttpRequest request, TimePoint made);
    void send_on_kept(std::size_t n);
    void new_connection(std::size_t n);
    void partly_sent(TimePoint now, std::size_t n);
    void all_written(TimePoint now, std::size_t n);
    // The press on `n` ends with `result`, and the connection is free.
    void finish(TimePoint now, std::size_t n, PressResult result, std::string reason);
    void finish_late(TimePoint now, std::size_t n);
    void end_press(std::size_t n, PressResult result, std::string reason);
    void set_free(TimePoint now, std::size_t n);
    void close(std::size_t n);
    void ended(std::uint64_t press, PressResult result, std::string reason, std::string address, std::string port);
    // Made in place, then filled: clang 14 makes no aggregate from
    // parentheses, and a moved temporary variant makes GCC 12 (-O2, the
    // Windows cross build) warn of storage maybe used uninitialized.
    template <class Effect, class... Args>
    void emit(Args&&... args) {
        std::get<Effect>(effects_.emplace_back(std::in_place_type<Effect>)) = Effect{std::forward<Args>(args)...};
    }
    // True when connection `n` is on the step `phase`: a report for any other is ignored.
    bool at(std::size_t n, Connection::Phase phase) const;

    HttpPressTiming timing_;
    // Reason texts, made once.
    std::string not_connected_;
    std::string not_taken_;
    std::string no_reply_;
    std::string not_started_;
    std::string none_free_;
    std::deque<Press> waiting_;  // made, not started: in the order made
    std::vector<Connection> connections_;
    std::size_t in_line_ = NONE;  // the press being connected or written, if any
    bool started_ = false;
    bool stopped_ = false;
    std::vector<HttpPressEffect> effects_;
};

}  // namespace dz
