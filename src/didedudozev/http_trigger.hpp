#pragma once
// Triggering a Streamer.bot action over its HTTP server.

#include "common/json.hpp"
#include "didedudozev/commands.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace dz {

// Sends one action request (built from a Touch Portal action) to the HTTP
// server named by the current settings, on a connection of its own, and logs
// the outcome: "Failed to trigger action: " + why, or, in verbose mode only,
// "Action triggered successfully" for a reply of any status. Looking up the
// address, connecting, sending and the reply's head must be done within
// `timeout` of the call: one hung server or name server must not freeze the
// link.
// Never fails towards its caller.
boost::asio::awaitable<void> trigger_action(json::value request, std::chrono::milliseconds timeout);

// The exchange alone: sends `trigger` to `base_url` + its target and waits for
// the reply's status line and headers. Empty on a reply, else why it failed.
boost::asio::awaitable<std::optional<std::string>> send_http_trigger(std::string base_url, HttpTrigger trigger,
                                                                     std::chrono::milliseconds timeout);

}  // namespace dz
