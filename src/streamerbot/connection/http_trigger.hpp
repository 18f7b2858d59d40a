#pragma once
// Presses over Streamer.bot's HTTP server, for while the WebSocket is not
// open: one kept-alive HTTP/1.1 connection, reused press after press and
// opened again when the server has closed it.

#include "common/json.hpp"
#include "common/async/wakeup.hpp"
#include "streamerbot/protocol/commands.hpp"
#include "streamerbot/protocol/presses.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dz {

// One HTTP/1.1 connection to an HTTP server, kept open between exchanges.
class HttpSession {
public:
    using Clock = std::chrono::steady_clock;

    explicit HttpSession(const boost::asio::any_io_executor& ex);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends `trigger` to `base_url` + its target and waits for the reply's
    // status line and headers, all by `deadline`. The connection open from
    // the last exchange is used when it goes to the same host and port and
    // the server has not closed it; otherwise a new one is opened. Address
    // and port of the outcome are left empty.
    boost::asio::awaitable<PressOutcome> exchange(const std::string& base_url, HttpTrigger trigger,
                                                  Clock::time_point deadline,
                                                  std::chrono::milliseconds bound);
    // Reads what is left of the last reply (its body), by `deadline`, so that
    // the connection can carry the next exchange; closes it instead when the
    // body is large, does not come in time, or the server said it closes.
    boost::asio::awaitable<void> finish_reply(Clock::time_point deadline);

    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Sends one action request (built from a Touch Portal action) to the HTTP
// server named by the current settings, on `session`, logs the outcome and
// returns it. The console says "Failed to trigger action: " + why when the
// exchange fails, and, in verbose mode only, "Action triggered successfully"
// for a reply of any status. Looking up the address, connecting, sending and
// the reply's head must be done by `deadline` (`bound` is named in the
// reason): one hung server or name server must not hold presses up for
// longer. Never fails towards its caller.
boost::asio::awaitable<PressOutcome> trigger_action(HttpSession& session, json::value request,
                                                    HttpSession::Clock::time_point deadline,
                                                    std::chrono::milliseconds bound);
// The same on a connection of its own, within `timeout` of the call.
boost::asio::awaitable<PressOutcome> trigger_action(json::value request, std::chrono::milliseconds timeout);

// The presses that go over HTTP, one after the other on one kept-alive
// connection, in a task of their own: whoever hands a press over never waits
// for it. A press ends at the latest `bound` after it was handed over: one
// that waited that long behind earlier ones fails without being sent, so no
// press ever runs late. Use on the runtime's thread.
class HttpPresses {
public:
    HttpPresses(const boost::asio::any_io_executor& ex, std::chrono::milliseconds bound);

    // Hands a press over; never waits.
    void submit(json::value request);
    // The outcome of the oldest press that ended and was not taken yet.
    std::optional<PressOutcome> take_outcome();
    bool has_outcome() const { return !outcomes_.empty(); }
    // Called each time a press has ended (to wake whoever takes the outcomes).
    void on_outcome(std::function<void()> notify) { notify_ = std::move(notify); }

    // The task: sends the presses as they come; runs until cancelled.
    boost::asio::awaitable<void> run();

private:
    struct Press {
        json::value request;
        HttpSession::Clock::time_point deadline;
    };
    std::chrono::milliseconds bound_;
    std::deque<Press> presses_;
    std::deque<PressOutcome> outcomes_;
    std::function<void()> notify_;
    Wakeup has_press_;
    HttpSession session_;
};

}  // namespace dz
