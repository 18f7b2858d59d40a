#pragma once
// The plug-in's configuration, as Touch Portal last sent it.

#include <cstdint>
#include <string>
#include <vector>

namespace dz {

struct PluginSettings {
    // Host name or IP address of the machine running Streamer.bot (both servers).
    std::string address = "0.0.0.0";
    // Port of Streamer.bot's WebSocket server; kept as text, pasted into the URL.
    std::string websocket_port = "8080";
    // Path of the WebSocket server, appended to the port as it is ("/").
    std::string websocket_endpoint = "/";
    // Port of Streamer.bot's HTTP server; kept as text.
    std::string http_port = "7474";
    // Chat users whose messages are not mirrored: lower-cased, trimmed, may hold "".
    std::vector<std::string> ignored_chat_users;
    // Seconds between Streamer.bot connection attempts; 0 retries at once.
    std::uint64_t reconnect_delay_seconds = 10;
    // Password of Streamer.bot's WebSocket server; empty when authentication is off.
    std::string password;

    bool operator==(const PluginSettings&) const = default;
};

}  // namespace dz
