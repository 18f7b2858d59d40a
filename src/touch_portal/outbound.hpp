#pragma once
// The messages the program writes to Touch Portal, and their wire form.

#include "common/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dz {

// The choice lists of "Run action from a group": the groups, and the actions
// of the group chosen (filled per button).
inline constexpr std::string_view GROUP_LIST_ID = "didedudozev_group_group";
inline constexpr std::string_view GROUP_ACTIONS_ID = "didedudozev_group_action";

// {"id": id, "type": "stateUpdate", "value": value}
json::value make_state_update(std::string_view id, json::value value);
// {"id": "actionList", "type": "choiceUpdate", "value": [names...]}
json::value make_choice_update(const std::vector<std::string>& names);
// {"id": list_id, "type": "choiceUpdate", "value": [names...]}, with
// "instanceId" when `instance` is not empty: the list of that one action
// placed in a button (a list that depends on another choice of it).
json::value make_choice_update(std::string_view list_id, const std::vector<std::string>& names,
                               std::string_view instance = {});
// {"msg": msg, "notificationId": id, "options": [{"id": "ok", "title": "OK"}],
// "title": title, "type": "showNotification"}: Touch Portal (API 4 and later)
// shows it once per id; the one option only closes it.
json::value make_notification(std::string_view id, std::string_view title, std::string_view msg);
// Compact JSON of `message` followed by one line feed.
std::string wire_form(const json::value& message);

}  // namespace dz

namespace dz {

// What the writer does with a message taken from TouchPortalOutbox.
enum class OutboundKind {
    state_update,   // written; a failure logs "Failed to update state: "
    action_list,    // choice update for "actionList": written and logged
    group_list,     // choice update for the group lists of "Run action from a group": written
    other_list,     // choice update for another list: dropped silently
    create_state,   // a state added at run time: written
    remove_state,   // a state removed at run time: written
    notification,   // showNotification: written, no console line of its own
    unknown,        // no string "type", or another type: logged and dropped
};
OutboundKind classify_outbound(const json::value& message);

}  // namespace dz
