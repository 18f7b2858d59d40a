#pragma once
// Which streaming platforms Streamer.bot is connected to, from its answer to
// a GetBroadcaster request: {"platforms":{...},"connected":["twitch",...],
// "disconnected":[...],"status":"ok","id":...}.

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dz {

// "true" or "false" each.
inline constexpr std::string_view TWITCH_CONNECTED_STATE_ID = "didedudozev_twitch_connected";
inline constexpr std::string_view YOUTUBE_CONNECTED_STATE_ID = "didedudozev_youtube_connected";
inline constexpr std::string_view KICK_CONNECTED_STATE_ID = "didedudozev_kick_connected";

// The three state ids above, in that order.
std::vector<std::string> platform_connection_state_ids();

// The state updates of a GetBroadcaster answer, Twitch, YouTube then Kick:
// "true" for a platform its "connected" list names (in any letter case),
// "false" for the others; logs "Streamer.Bot platforms: Twitch connected,
// YouTube not connected, Kick not connected". An error answer, or one without
// a "connected" list, changes nothing and says so in one console line.
std::vector<TouchPortalMessage> platform_connection_updates(const json::value& answer, std::vector<std::string>& lines);

}  // namespace dz
