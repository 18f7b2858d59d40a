#pragma once
// The start of a connection to Streamer.bot with a password set: waiting for
// the server's Hello and, when it asks for authentication, authenticating,
// before the link sends anything else.

#include "common/alarm.hpp"
#include "streamerbot/protocol/authentication_problem.hpp"
#include "streamerbot/protocol/hello.hpp"
#include "streamerbot/connection/websocket_connection.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

namespace dz {

struct GreetingTimeouts {
    std::chrono::milliseconds hello;   // wait for the Hello: an older server sends none
    std::chrono::milliseconds answer;  // wait for the answer to the Authenticate request
};

// What the start of a connection came to.
struct Greeting {
    std::optional<Hello> hello;                    // the Hello, when it came in time
    std::optional<AuthenticationProblem> problem;  // set: the connection is of no use
    // Everything else taken from the connection meanwhile, in arrival order,
    // for the message loop to handle first. Ends with the end of the
    // connection when that came before the Hello.
    std::deque<WebSocketItem> held;
};

// With an empty password, returns at once having taken nothing: the link
// talks as to a server without authentication. With a password, waits up to
// `timeouts.hello` for the Hello (none, or one that asks for nothing: go on
// as without a password); when the Hello carries a challenge, sends the
// Authenticate request and waits up to `timeouts.answer` for its answer. Logs
// "Authenticated with Streamer.Bot ✅" on success; a problem is left to the
// caller to report. In verbose mode the Hello and the answer are dumped as
// every message is; the request, which carries the secret, never is. The
// connection's reading task rings `bell`; `alarm` rings it for the deadlines.
boost::asio::awaitable<Greeting> greet_streamerbot(WebSocketConnection& connection, Wakeup& bell, Alarm& alarm,
                                                   std::string_view password, GreetingTimeouts timeouts,
                                                   bool verbose);

}  // namespace dz
