#pragma once
// Button presses as Streamer.bot takes them: how one ended, and the presses
// sent over the WebSocket that wait for their answer. Plain logic: the link
// sends and reads, and asks this what it makes of it.

#include "streamerbot/protocol/press_kinds.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// How one press ended.
enum class PressResult {
    accepted,    // over HTTP a 2xx reply; over the WebSocket the answer "ok"
    no_server,   // HTTP: nothing there took it as an HTTP server would: refused, unresolved, bad URL, broken
    no_answer,   // HTTP: no complete reply head within the time bound
    refused,     // HTTP: a reply with another status
    failed,      // WebSocket: Streamer.bot answered with an error
    unanswered,  // WebSocket: no answer within the time bound
    lost,        // WebSocket: the connection ended before the answer came
    not_sent,    // refused before it was sent: nothing can carry it now, or there is nothing to send
};

struct PressOutcome {
    PressResult result = PressResult::accepted;
    // Why it failed, in the words of the console line ("Connection refused",
    // "timed out: no complete reply within 10 seconds"); for a reply with
    // another status, "HTTP " + the code and the server's reason ("HTTP 404
    // Not Found"); for an error answer, Streamer.bot's own text. Empty when
    // accepted.
    std::string reason;
    // HTTP: the address and HTTP port the press was sent to, as the settings
    // hold them. Empty for a press over the WebSocket.
    std::string address;
    std::string port;

    bool operator==(const PressOutcome&) const = default;
};

// True for the failures of a press that went over HTTP: the streamer is told
// about the HTTP server only then.
bool went_over_http(PressResult result);

// True when `id` is one the link gives its presses, a press kind's id base
// and a number ("Trigger Action 17", "Clear Credits 18", "Run Code Trigger
// 19", "Send Message 20", "Test Credits 21", "Raw Request 22"): an answer
// carrying it is a press's answer.
bool is_press_id(std::string_view id);
// The kind whose id base `id` is made of, as is_press_id reads it; null when
// it is no press's id.
const PressKind* press_id_kind(std::string_view id);

// The presses sent over one WebSocket connection that wait for their answer.
// Each gets an id of its own, so that the answers, which may come in any
// order, find their press; each ends exactly once: answered, overdue, or lost
// with the connection.
class PressBook {
public:
    using Clock = std::chrono::steady_clock;

    explicit PressBook(std::chrono::milliseconds bound) : bound_(bound) {}

    // The press of that number, of `kind`, was sent under `id` (press_id):
    // it waits for its answer until now + the bound. `request`: what it asks
    // for, kept for a kind whose answer is shown (press_request).
    void send(std::string id, const PressKind& kind, std::uint64_t number, Clock::time_point now,
              std::string request = {});

    // An answer with a press's id: that press's outcome, or nothing when no
    // press waits under that id (answered already, or given up on).
    std::optional<PressOutcome> answered(std::string_view id, bool ok, std::string_view error);
    // The kind of the press waiting under `id`; null when none waits there.
    const PressKind* kind_waiting(std::string_view id) const;
    // The request the press waiting under `id` was sent with; empty when none waits there.
    std::string_view request_waiting(std::string_view id) const;
    // True when the press under `id` was answered (lately: the last
    // REMEMBERED_ANSWERS), as against given up on or never sent.
    bool answered_before(std::string_view id) const;
    static constexpr std::size_t REMEMBERED_ANSWERS = 64;
    // The presses whose answer is overdue at `now`, given up on.
    std::vector<PressOutcome> overdue(Clock::time_point now);
    // The connection ended: every press still waiting is lost.
    std::vector<PressOutcome> connection_ended();

    // When the next press becomes overdue; none when none waits.
    std::optional<Clock::time_point> next_deadline() const;
    std::size_t waiting() const { return waiting_.size(); }
    // True while the press of that number waits for its answer.
    bool waiting_for(std::uint64_t number) const;

private:
    struct Waiting {
        std::string id;
        Clock::time_point answer_by;
        std::uint64_t number;
        const PressKind* kind;
        std::string request;
    };
    std::deque<Waiting> waiting_;  // in the order sent, so by deadline too
    std::deque<std::string> answered_;  // the ids of the last presses answered
    std::chrono::milliseconds bound_;
};

}  // namespace dz
