#pragma once
// Turns one Streamer.bot event into the Touch Portal state updates that mirror it.

#include "common/json.hpp"
#include "mirroring/update_batch.hpp"

#include <string>
#include <vector>

namespace dz {

// The messages for Touch Portal that mirror `event` (a Streamer.bot event
// message), with the console lines that report it; in verbose mode the
// lines show the event and, for Twitch, what it became.
UpdateBatch mirror_event(const json::value& event, const std::vector<std::string>& ignored_chat_users,
                         bool verbose = false);

}  // namespace dz
