#pragma once
// Sorting the messages Touch Portal sends.

#include "common/json.hpp"

#include <string_view>

namespace dz {

inline constexpr std::string_view PLUGIN_ID = "Vadu_DidedudoZev";
inline constexpr std::string_view TOUCH_PORTAL_HOST = "127.0.0.1";

enum class InboundKind {
    // The host asks the plug-in to close; it kills the process shortly after.
    close_plugin,
    // A user picked a list entry while editing a button: not a press.
    list_change,
    // Any other message for this plug-in: handed to the Streamer.bot link.
    plugin_message,
    // New plug-in settings.
    settings,
    // Anything else: only shown in verbose mode.
    other,
};

// The "pluginId" test comes first: a message with our id is ours whatever its type.
InboundKind classify_inbound(const json::value& message);

// The pair message's wire form: {"id":"Vadu_DidedudoZev","type":"pair"} and a line feed.
std::string pair_message();

}  // namespace dz
