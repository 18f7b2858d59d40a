#pragma once
// The Touch Portal states that event mirroring writes, as the plug-in's
// declaration file must list them.

#include <string>
#include <vector>

namespace dz {

// Every state id a mirrored event can set, the option slots Touch Portal
// declares included (poll 1 to 5, prediction 1 to 10, each with its "_id"
// state). A poll with more choices than slots writes further numbers that
// Touch Portal has no state for; those are not listed.
std::vector<std::string> mirrored_state_ids();

}  // namespace dz
