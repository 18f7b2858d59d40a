#include "touch_portal/outbound.hpp"

#include "touch_portal/actions.hpp"

namespace dz {

OutboundKind classify_outbound(const json::value& message) {
    std::string_view kind = string_or(member(message, "type"), "N/A");
    if (kind == "stateUpdate") return OutboundKind::state_update;
    if (kind == "choiceUpdate") {
        if (!member(message, "id").is_string()) return OutboundKind::other_list;
        const std::string_view id = string_or(member(message, "id"), "");
        if (id == "actionList") return OutboundKind::action_list;
        if (id == GROUP_LIST_ID || id == GROUP_ACTIONS_ID || id == CODE_TRIGGER_LIST_ID)
            return OutboundKind::group_list;
        return OutboundKind::other_list;
    }
    if (kind == "createState") return OutboundKind::create_state;
    if (kind == "removeState") return OutboundKind::remove_state;
    if (kind == "showNotification") return OutboundKind::notification;
    if (kind == "triggerEvent") return OutboundKind::trigger_event;
    if (kind == "sliderValue") return OutboundKind::slider_value;
    return OutboundKind::unknown;
}

}  // namespace dz
