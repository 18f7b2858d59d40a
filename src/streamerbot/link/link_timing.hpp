#pragma once
// The Streamer.bot link's times and test hooks.

#include <chrono>
#include <functional>
#include <string>

namespace dz {

// The link's times; the program uses the defaults, tests shorter ones.
struct LinkTiming {
    // Silence from Streamer.bot (no message, no frame of any kind) after which a Ping goes out.
    std::chrono::milliseconds keep_alive{30000};
    // After a Ping, how long the connection may stay silent before it counts
    // as lost: a half-open connection.
    std::chrono::milliseconds keep_alive_answer{10000};
    std::chrono::milliseconds countdown_step{1000};  // one countdown step
    // How late a press may start going out, from the moment it is made: over
    // HTTP, or over the new connection when new settings restart the link.
    std::chrono::milliseconds press_start{1000};
    // Bound on one press over HTTP, from the moment it is made.
    std::chrono::milliseconds http_timeout{10000};
    // How long a press sent over the WebSocket waits for Streamer.bot's answer.
    std::chrono::milliseconds press_answer{10000};
    // Bound on opening the WebSocket (lookup, connect and opening handshake),
    // about what Windows itself allows a TCP connect.
    std::chrono::milliseconds connect_timeout{20000};
    // Bound on every write to Streamer.bot: one that does not complete ends the connection.
    std::chrono::milliseconds write_bound{10000};
    // With a password set: how long a new connection waits for Streamer.bot's
    // Hello, and then for the answer to the Authenticate request.
    std::chrono::milliseconds hello_timeout{5000};
    std::chrono::milliseconds authentication_timeout{5000};
    std::chrono::milliseconds globals_timeout{10000};  // bound on one fetch of the globals
    std::chrono::milliseconds ad_second{1000};         // one second of an ad's length
    // Called with each text message received, before it is handled, with
    // each event of the presses over HTTP, and each time the link's alarm
    // rings; none in the program. Tests throw from them to see a failure in
    // each part of the link.
    std::function<void(const std::string&)> on_text;
    std::function<void()> on_http_event;
    std::function<void()> on_alarm;
};

}  // namespace dz
