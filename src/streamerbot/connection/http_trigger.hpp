#pragma once
// Triggering a Streamer.bot action over its HTTP server.

#include "common/json.hpp"
#include "streamerbot/protocol/commands.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace dz {

// How one exchange with the HTTP server ended.
enum class PressResult {
    accepted,   // a 2xx reply
    no_server,  // nothing there took it as an HTTP server would: refused, unresolved, bad URL, broken
    no_answer,  // no complete reply head within the time bound
    refused,    // a reply with another status
};

struct PressOutcome {
    PressResult result = PressResult::accepted;
    // Why it failed, in the words of the console line ("Connection refused",
    // "timed out: no complete reply within 10 seconds"); for a reply with
    // another status, "HTTP " + the code and the server's reason ("HTTP 404
    // Not Found"). Empty when accepted.
    std::string reason;
    // The address and HTTP port the press was sent to, as the settings hold them.
    std::string address;
    std::string port;

    bool operator==(const PressOutcome&) const = default;
};

// Sends one action request (built from a Touch Portal action) to the HTTP
// server named by the current settings, on a connection of its own, logs the
// outcome and returns it. The console says "Failed to trigger action: " + why
// when the exchange fails, and, in verbose mode only, "Action triggered
// successfully" for a reply of any status. Looking up the address,
// connecting, sending and the reply's head must be done within `timeout` of
// the call: one hung server or name server must not freeze the link.
// Never fails towards its caller.
boost::asio::awaitable<PressOutcome> trigger_action(json::value request, std::chrono::milliseconds timeout);

// The exchange alone: sends `trigger` to `base_url` + its target and waits for
// the reply's status line and headers. Address and port are left empty.
boost::asio::awaitable<PressOutcome> send_http_trigger(std::string base_url, HttpTrigger trigger,
                                                       std::chrono::milliseconds timeout);

}  // namespace dz
