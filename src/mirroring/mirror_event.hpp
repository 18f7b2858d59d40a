#pragma once
// Turns one Streamer.bot event into the Touch Portal state updates that mirror it.

#include "common/json.hpp"

#include <string>
#include <vector>

namespace dz {

// The update batch for `event`: {"messages": [state updates in order]}.
// Writes the console lines that report the event.
json::value mirror_event(json::value event, const std::vector<std::string>& ignored_chat_users);

}  // namespace dz
