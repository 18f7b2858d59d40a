#pragma once
// Values a Streamer.bot action pushes to Touch Portal. An action broadcasts
// JSON with CPH.WebsocketBroadcastJson; Streamer.bot hands it to its
// WebSocket clients as a General / Custom event whose "data" is that JSON.
// When "data" holds an object "touchPortal", each of its members
// `name: value` sets the state "didedudozev_custom_<name>", created the
// first time the name is seen, in the group "Streamer.bot values". Names and
// values follow the rules of the globals' states (run_time_states.hpp).

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "common/queues/run_time_states.hpp"
#include "mirroring/stream_moments.hpp"

#include <string_view>
#include <vector>

namespace dz {

inline constexpr std::string_view CUSTOM_VALUE_STATE_PREFIX = "didedudozev_custom_";
inline constexpr std::string_view CUSTOM_VALUES_GROUP = "Streamer.bot values";
inline constexpr RunTimeStates CUSTOM_VALUE_STATES{CUSTOM_VALUE_STATE_PREFIX, CUSTOM_VALUES_GROUP,
                                                   "Streamer.bot value: ", "Streamer.Bot value"};

// The states created so far, for the life of the Touch Portal connection
// (which lasts as long as the process); plain logic, no I/O.
class CustomValues {
public:
    // The Touch Portal messages that show the members of `values`, the
    // "touchPortal" object of one Custom event, in byte order of their names:
    // a createState for a name not seen before, then its value unless the
    // state shows it already; a value's text is cut to MAX_RUN_TIME_VALUE_BYTES
    // (show_run_time_value). Names that are empty or too long are skipped,
    // and so are new names once MAX_RUN_TIME_STATES states exist, with one
    // console line each time. After all of those, one VALUE_EVENT
    // (stream_moments.hpp) per name that has its state, in the same order,
    // with the text its state shows, also when it was unchanged. Anything
    // but an object gives nothing.
    std::vector<TouchPortalMessage> take(const json::value& values, std::vector<std::string>& lines);

    // Name -> what its state shows (the text last sent, cut to MAX_RUN_TIME_VALUE_BYTES).
    const ShownStates& shown() const { return shown_; }

private:
    ShownStates shown_;
};

}  // namespace dz
