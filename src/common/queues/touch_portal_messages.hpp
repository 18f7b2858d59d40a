#pragma once
// The messages the program writes to Touch Portal (built by the Streamer.bot
// link and the mirroring, written by the Touch Portal writer), as typed
// values until the writer serializes them, and their wire form: compact JSON,
// keys in ascending byte order, each message on a line of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dz {

// Touch Portal state that shows how the last button press went: "OK", or
// "Failed: " and why.
inline constexpr std::string_view LAST_TRIGGER_STATE_ID = "didedudozev_last_trigger";
// Touch Portal state that shows Streamer.bot's last answer to a request a
// button sent as written ("Send a Streamer.bot request"): compact JSON.
inline constexpr std::string_view LAST_ANSWER_STATE_ID = "didedudozev_last_answer";

namespace to_touch_portal {

// {"id": id, "type": "stateUpdate", "value": value}. Every state value is
// text, the counts included: Touch Portal may ignore a state update whose
// value is a number.
struct StateUpdate {
    std::string id;
    std::string value;
    bool operator==(const StateUpdate&) const = default;
};

// {"id": id, "instanceId": instance, "type": "choiceUpdate", "value": [...]},
// "instanceId" only when `instance` is not empty: the list of that one action
// placed in a button (a list that depends on another choice of it).
struct ChoiceUpdate {
    std::string id;
    std::vector<std::string> values;
    std::string instance;
    bool operator==(const ChoiceUpdate&) const = default;
};

// {"msg": msg, "notificationId": id, "options": [{"id", "title"}...],
// "title": title, "type": "showNotification"}: Touch Portal (API 4 and
// later) shows it once per id; Touch Portal tells the plug-in which option
// was clicked (none opens anything by itself).
struct Notification {
    struct Option {
        std::string id;
        std::string title;
        bool operator==(const Option&) const = default;
    };
    std::string id;
    std::string title;
    std::string msg;
    std::vector<Option> options;
    bool operator==(const Notification&) const = default;
};

// {"eventId": event, "states": {name: value...}, "type": "triggerEvent"}: a
// plug-in event fires, with its local states (written in ascending byte
// order of their names; of two with one name, the first counts).
struct TriggerEvent {
    std::string event;
    std::vector<std::pair<std::string, std::string>> states;
    bool operator==(const TriggerEvent&) const = default;
};

// {"defaultValue": "", "desc": desc, "id": id, "parentGroup": group,
// "type": "createState"}: a state added at run time.
struct CreateState {
    std::string id;
    std::string desc;
    std::string parent_group;
    bool operator==(const CreateState&) const = default;
};

// {"id": id, "type": "removeState"}: a state added at run time, removed.
struct RemoveState {
    std::string id;
    bool operator==(const RemoveState&) const = default;
};

// Not a message of Touch Portal's: a value from 0 to 100 Streamer.bot pushed
// for the sliders bound to `action`. The writer moves each slider it knows
// bound to that action with a connectorUpdate of its own. Shown on the
// console as {"action": action, "type": "sliderValue", "value": value}.
struct MoveSliders {
    std::string action;
    int value = 0;
    bool operator==(const MoveSliders&) const = default;
};

}  // namespace to_touch_portal

using TouchPortalMessage =
    std::variant<to_touch_portal::StateUpdate, to_touch_portal::ChoiceUpdate, to_touch_portal::Notification,
                 to_touch_portal::TriggerEvent, to_touch_portal::CreateState, to_touch_portal::RemoveState,
                 to_touch_portal::MoveSliders>;

// The makers of the messages the link sends most.
TouchPortalMessage make_state_update(std::string_view id, std::string_view value);
// The action list: a choice update of "actionList".
TouchPortalMessage make_choice_update(const std::vector<std::string>& names);
TouchPortalMessage make_choice_update(std::string_view list_id, const std::vector<std::string>& names,
                                      std::string_view instance = {});
// A notification whose one option, "OK", only closes it.
TouchPortalMessage make_notification(std::string_view id, std::string_view title, std::string_view msg);
struct NotificationOption {
    std::string_view id;
    std::string_view title;
};
TouchPortalMessage make_notification(std::string_view id, std::string_view title, std::string_view msg,
                                     const std::vector<NotificationOption>& options);
TouchPortalMessage make_slider_value(std::string_view action, int value);

// The message's compact JSON, appended to `out` (no line feed).
void append_compact(std::string& out, const TouchPortalMessage& message);
std::string to_compact(const TouchPortalMessage& message);
// Indented JSON, as the console's verbose dumps show it.
std::string to_indented(const TouchPortalMessage& message);
// Compact JSON of `message` followed by one line feed.
std::string wire_form(const TouchPortalMessage& message);

}  // namespace dz
