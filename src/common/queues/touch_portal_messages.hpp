#pragma once
// The messages the program writes to Touch Portal (built by the Streamer.bot
// link and the mirroring, written by the Touch Portal writer), and their wire form.

#include "common/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Touch Portal state that shows how the last button press went: "OK", or
// "Failed: " and why.
inline constexpr std::string_view LAST_TRIGGER_STATE_ID = "didedudozev_last_trigger";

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
// The same with the options given, in order, as {"id", "title"} (each opens
// nothing by itself: Touch Portal tells the plug-in which was clicked).
struct NotificationOption {
    std::string_view id;
    std::string_view title;
};
json::value make_notification(std::string_view id, std::string_view title, std::string_view msg,
                              const std::vector<NotificationOption>& options);
// {"action": action, "type": "sliderValue", "value": value}: a value from 0
// to 100 Streamer.bot pushed for the sliders bound to `action`. No Touch
// Portal message as it is: the writer moves each slider it knows bound to
// that action with a connectorUpdate of its own.
json::value make_slider_value(std::string_view action, int value);
// Compact JSON of `message` followed by one line feed.
std::string wire_form(const json::value& message);

}  // namespace dz
