#pragma once
// A stand-in Touch Portal: a TCP server on 127.0.0.1 that answers the pair
// message with a pairing reply, records every line the plug-in writes and
// sends whatever it is given. Runs on a thread of its own.

#include "common/json.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz::standin {

// The settings values in Touch Portal's shape: [{"Address": "..."}, ...].
struct TouchPortalSettings {
    std::string address = "127.0.0.1";
    std::string websocket_port = "8080";
    std::string websocket_endpoint = "/";
    std::string http_port = "7474";
    std::string ignored_chat_users = "";
    std::string reconnect_delay_seconds = "10";
    // The seventh, "Streamer.bot Password"; none: only the six, as with an older entry.tp.
    std::optional<std::string> password;
};
json::array settings_values(const TouchPortalSettings& settings);
// {"type":"info","status":"paired",...,"settings":[...]} as one compact line (no line feed).
std::string pairing_reply(const TouchPortalSettings& settings);
// {"type":"settings","values":[...]} as one compact line (no line feed).
std::string settings_message(const TouchPortalSettings& settings);
// A button press as Touch Portal sends it to the plug-in: {"type":"action",
// "pluginId":"Vadu_DidedudoZev","actionId":...,"data":[{"id","value"},...]} as
// one compact line (no line feed). For an action in a button's On Hold tab,
// `type` is "down" when the finger goes down and "up" when it lifts.
std::string action_message(std::string_view action_id,
                           const std::vector<std::pair<std::string, std::string>>& data,
                           std::string_view type = "action");
// The plug-in's slider moved to `value`, as Touch Portal sends it:
// {"type":"connectorChange","pluginId":"Vadu_DidedudoZev","connectorId":"didedudozev_slider",
// "value":…,"data":[{"id":"didedudozev_slider_action",…},{"id":"didedudozev_slider_arg",…}]}.
std::string slider_message(std::string_view action, std::string_view arg, int value);
// The slider's short id, as Touch Portal tells it when the slider is placed:
// {"type":"shortConnectorIdNotification","pluginId":…,"shortId":…,"connectorId":<the long id>},
// the long id "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=<action>|didedudozev_slider_arg=<arg>".
std::string slider_short_id_message(std::string_view short_id, std::string_view action, std::string_view arg);
// {"type":"closePlugin","pluginId":"Vadu_DidedudoZev"}: Touch Portal asking the plug-in to end.
std::string close_plugin_message();

class FakeTouchPortal {
public:
    struct Options {
        std::uint16_t port = 0;                    // 0: an ephemeral port
        std::string pairing_reply;                 // line sent after the pair message; empty: built from `settings`
        TouchPortalSettings settings;
        bool reply_to_pair = true;                 // false: never answer the pair message
        std::function<void(const std::string&)> on_line;  // called on the server thread for each line received
        std::function<void()> on_connect;                 // called when a plug-in connects
    };

    explicit FakeTouchPortal(Options options);
    ~FakeTouchPortal();
    FakeTouchPortal(const FakeTouchPortal&) = delete;
    FakeTouchPortal& operator=(const FakeTouchPortal&) = delete;

    std::uint16_t port() const;

    // Bytes to the connected plug-in, exactly as given, in call order.
    void send_raw(std::string bytes);
    // One message and its line feed.
    void send_line(std::string line);
    // Closes the connection with the plug-in.
    void close_client();

    // Every line received so far (without line feeds).
    std::vector<std::string> lines() const;
    // Waits until `done(lines)` holds for the lines received; false on time-out.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                    std::chrono::milliseconds timeout) const;
    // Waits until at least `count` lines were received; false on time-out.
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until a plug-in is connected; false on time-out.
    bool wait_connected(std::chrono::milliseconds timeout) const;
    // Waits until the plug-in closes its end; false on time-out.
    bool wait_disconnected(std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace dz::standin
