#pragma once
// Sorting the messages Touch Portal sends, and routing them.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "common/queues/envelopes.hpp"
#include "touch_portal/sliders.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr std::string_view PLUGIN_ID = "Vadu_DidedudoZev";
inline constexpr std::string_view TOUCH_PORTAL_HOST = "127.0.0.1";

enum class InboundKind {
    // The host asks the plug-in to close; it kills the process shortly after.
    close_plugin,
    // A user picked a list entry while editing a button: not a press.
    list_change,
    // Touch Portal tells a slider's short id ("shortConnectorIdNotification").
    slider_id,
    // Any other message for this plug-in: handed to the Streamer.bot link.
    plugin_message,
    // New plug-in settings.
    settings,
    // An option of one of the plug-in's notifications was clicked (the
    // message carries no "pluginId").
    notification_clicked,
    // Anything else: only shown in verbose mode.
    other,
};

// The "pluginId" test comes first: a message with our id is ours whatever its type.
InboundKind classify_inbound(const json::value& message);

// What a routed message asks of the link itself.
struct Routed {
    // For the Streamer.bot link: a press, a group chosen, new settings or a reconnect.
    std::optional<Envelope> envelope;
    // Touch Portal asked the plug-in to close.
    bool close_requested = false;
    // The console lines of the message, for the link to write before it
    // hands the envelope over (a press's own lines go with its envelope).
    std::vector<std::string> lines;
};

// Does with one message from Touch Portal what the link does once it has
// paired or failed to: a message for this plug-in is read into an envelope
// when paired (action messages, see read_action_message) and only shown when
// not; so is a notification's option clicked (read_notification_click); what
// it says of the sliders goes into `sliders` when paired (a slider's short
// id, a slider moved); settings are said, handed to `apply_settings` and,
// when paired, returned as NewSettings; the rest is only shown, in verbose mode.
Routed route_inbound(const json::value& message, bool paired, bool verbose, void (*apply_settings)(PluginSettings),
                     SliderTable& sliders);

// The pair message's wire form: {"id":"Vadu_DidedudoZev","type":"pair"} and a line feed.
std::string pair_message();

}  // namespace dz
