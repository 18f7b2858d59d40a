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
