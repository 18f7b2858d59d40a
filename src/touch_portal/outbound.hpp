#pragma once
// How the writer sorts the messages it takes from TouchPortalOutbox.

#include "common/json.hpp"

namespace dz {

// What the writer does with a message taken from TouchPortalOutbox.
enum class OutboundKind {
    state_update,   // written; a failure logs "Failed to update state: "
    action_list,    // choice update for "actionList": written and logged
    group_list,     // choice update for the plug-in's other lists (the groups of "Run action from a
                    // group" and their actions, the code triggers): written
    other_list,     // choice update for another list: dropped silently
    create_state,   // a state added at run time: written
    remove_state,   // a state removed at run time: written
    notification,   // showNotification: written, no console line of its own
    trigger_event,  // triggerEvent, a plug-in event firing: written every time, never
                    // taken for a repeat (an event is no value); a failure logs "Failed to fire event: "
    slider_value,   // sliderValue, a value Streamer.bot pushed for the sliders of an action:
                    // written as a connectorUpdate for each of them that shows another;
                    // a failure logs "Failed to move slider: "
    unknown,        // no string "type", or another type: logged and dropped
};
OutboundKind classify_outbound(const json::value& message);

}  // namespace dz
