#pragma once
// The two messages the program writes to Touch Portal, and their wire form.

#include "common/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dz {

// {"id": id, "type": "stateUpdate", "value": value}
json::value make_state_update(std::string_view id, json::value value);
// {"id": "actionList", "type": "choiceUpdate", "value": [names...]}
json::value make_choice_update(const std::vector<std::string>& names);
// Compact JSON of `message` followed by one line feed.
std::string wire_form(const json::value& message);

}  // namespace dz

namespace dz {

// What the writer does with a message taken from TouchPortalOutbox.
enum class OutboundKind {
    state_update,   // written; a failure logs "Failed to update state: "
    state_change,   // createState or removeState: written
    action_list,    // choice update for "actionList": written and logged
    other_list,     // choice update for another list: dropped silently
    unknown,        // no string "type", or another type: logged and dropped
};
OutboundKind classify_outbound(const json::value& message);

}  // namespace dz
