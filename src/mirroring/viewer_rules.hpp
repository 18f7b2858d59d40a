#pragma once
// Rules about the viewer behind an event: the label of a sub tier, and
// whether a chatter is one the streamer asked to ignore.

#include <string>
#include <string_view>
#include <vector>

namespace dz {

// "Prime Sub" for the tier text "0" exactly; otherwise "Tier " + tier as it
// is ("Tier 1000", "Tier N/A", and "Tier " for an empty tier).
std::string tier_label(std::string_view tier);

// True when `name`, lower-cased with the full Unicode mapping, equals one of
// `ignored_chat_users` (already lower-cased and trimmed by the settings
// parse). An empty list ignores nobody; no trimming, no partial match.
bool is_ignored_user(std::string_view name, const std::vector<std::string>& ignored_chat_users);

}  // namespace dz
