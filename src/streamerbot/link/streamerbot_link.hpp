#pragma once
// The Streamer.bot link (DidedudoZevLink): the one WebSocket connection to
// Streamer.bot, kept open for the life of the process.

#include "common/queues/queues.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace dz {

struct LinkTiming {                       // injectable for tests; the program uses the defaults
    std::chrono::milliseconds keep_alive{30000};     // idle time before a Ping
    // After a keep-alive Ping, how long the connection may stay silent (no
    // frame of any kind) before it counts as lost: a half-open connection.
    std::chrono::milliseconds keep_alive_answer{10000};
    std::chrono::milliseconds countdown_step{1000};  // one countdown step
    // Bound on one press over HTTP, from the moment it is made to its
    // reply's status line and headers: looking up and connecting included.
    std::chrono::milliseconds http_timeout{10000};
    // How long a press sent over the WebSocket waits for Streamer.bot's answer.
    std::chrono::milliseconds press_answer{10000};
    // Bound on opening the WebSocket (connect and opening handshake), so that
    // an address that swallows packets or a server that never answers the
    // handshake does not stall the attempts; about what Windows itself allows
    // a TCP connect.
    std::chrono::milliseconds connect_timeout{20000};
    // With a password set: how long a new connection waits for Streamer.bot's
    // Hello, and then for the answer to the Authenticate request.
    std::chrono::milliseconds hello_timeout{5000};
    std::chrono::milliseconds authentication_timeout{5000};
    std::chrono::milliseconds globals_timeout{10000};  // bound on one fetch of the globals
    // A connection whose frames waiting to be sent make no progress for this
    // long ends: Streamer.bot is not reading (see SendLimits).
    std::chrono::milliseconds send_stall{10000};
    std::chrono::milliseconds ad_second{1000};         // one second of an ad's length
    // Called with each text message received, before it is handled; none in
    // the program. Tests throw from it to see a failure inside the handling.
    std::function<void(const std::string&)> on_text;
};

// The Streamer.bot link task; runs until Touch Portal is done with it: the
// envelope queue closed and every envelope that waited in it handled (its
// presses sent, or handed to the HTTP task), or the outbox closed. Started
// after pairing on the executor of the queues (the runtime's one thread).
//
// Who owns what: the task owns the lifecycle, the notices, the globals record,
// the presses waiting for their answer and, while one is open, the WebSocket
// connection. Beside it runs the task that sends presses over HTTP on its
// kept-alive connections; the link hands presses to it without waiting, takes
// their outcomes when woken, and ends it when it ends itself.
//
// Presses go over the WebSocket while a connection is open and greeted, and
// their answers are matched when they come. While none is (the countdown, an
// attempt, the greeting), Touch Portal is still served: presses go over HTTP
// at once, group lists are answered, and new settings end the wait. Each connection is run by
// one task group that ends as a whole: the conversation (greeting, opening
// requests, message loop) and, as its children, the connection's reading
// task and the alarm for the loop's deadlines. When the conversation ends,
// the children are cancelled and awaited before the connection is dropped.
// An exception escaping any of them is logged with its text and the
// connection ends as a lost one; one escaping the task itself is logged and
// the task starts over.
boost::asio::awaitable<void> run_streamerbot_link(TouchPortalOutbox outbox,
    std::shared_ptr<EnvelopeQueue> envelopes, LinkTiming timing = {});

}  // namespace dz
