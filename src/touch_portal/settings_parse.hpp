#pragma once
// Turns Touch Portal's plug-in setting values into the settings record.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// The settings as Touch Portal names them, in the order it sends them. The
// password came last, after the first six: their positions never move.
inline constexpr std::array<std::string_view, 7> SETTING_NAMES = {
    "Address",
    "Websocket Port",
    "Websocket Endpoint",
    "HTTP Port",
    "Ignored Chat Users (comma separated)",
    "Reconnect Delay (seconds)",
    "Streamer.bot Password",
};
inline constexpr std::size_t PASSWORD_SETTING = 6;

// Reads the array under "settings" in `message` (the pairing reply, or
// {"settings": values} built from a settings message). Each setting is found
// by its position and then its name; nothing is rejected. A missing password
// entry gives the empty password.
PluginSettings parse_plugin_settings(const json::value& message);

// Text form: the value's compact JSON with every double quote removed.
std::string setting_text(const json::value& value);
// List form: text form lower-cased, split at commas, each piece trimmed.
std::vector<std::string> setting_list(const json::value& value);
// An unsigned 64-bit decimal with an optional leading '+', nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace dz
