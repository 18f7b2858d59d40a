#pragma once
// Touch Portal states the plug-in creates while it runs, one per name it
// learns from Streamer.bot (a global variable, a value an action pushes):
// what they are called, which names may become one, how a JSON value shows
// as their text, and the createState / stateUpdate messages that show it.

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// One family of such states.
struct RunTimeStates {
    std::string_view id_prefix;    // the state id is this followed by the name
    std::string_view group;        // the "parentGroup" they are listed under in Touch Portal
    std::string_view description;  // the "desc" is this followed by the name
    std::string_view noun;         // what a name names, in console lines: "Streamer.Bot global"
};

// Longer names (and empty ones) become no state.
inline constexpr std::size_t MAX_RUN_TIME_NAME_BYTES = 200;
// No family grows past this many states.
inline constexpr std::size_t MAX_RUN_TIME_STATES = 1000;
// A state's text is cut to this many bytes: no button shows more, and a value
// of megabytes must not stay in memory, here or on its way to Touch Portal.
inline constexpr std::size_t MAX_RUN_TIME_VALUE_BYTES = 4096;

// What a state of a family shows.
struct ShownValue {
    std::string text;  // the text last sent: MAX_RUN_TIME_VALUE_BYTES at most
    bool cut = false;  // the last value was longer (and the console said so)
};

// The states a family has created on this Touch Portal connection: name ->
// what it shows.
using ShownStates = std::map<std::string, ShownValue, std::less<>>;

std::string run_time_state_id(const RunTimeStates& family, std::string_view name);

// {"defaultValue":"","desc":<description><name>,"id":<id_prefix><name>,
//  "parentGroup":<group>,"type":"createState"}
TouchPortalMessage make_create_run_time_state(const RunTimeStates& family, std::string_view name);
// {"id":<id_prefix><name>,"type":"removeState"}
TouchPortalMessage make_remove_run_time_state(const RunTimeStates& family, std::string_view name);

// True when `name` may become a state: not empty and at most
// MAX_RUN_TIME_NAME_BYTES long. Otherwise appends to `lines`
// "Skipped a <noun> with an empty name" or
// "Skipped a <noun> with a name longer than 200 bytes: <its first 40 bytes>…".
bool usable_run_time_name(const RunTimeStates& family, std::string_view name, std::vector<std::string>& lines);

// A value as a state's text: strings as they are, numbers in the program's
// number form, true / false, null (or no value) as the empty text; anything
// else as compact JSON.
std::string run_time_value_text(const json::value& value);

// Appends to `messages` what makes the state of `name` show `value` (as
// run_time_value_text gives it, cut to MAX_RUN_TIME_VALUE_BYTES at a character
// boundary): its createState when `shown` has no such state yet (always
// followed by the value: a state left from an earlier run of the plug-in may
// hold another one), then the stateUpdate, unless the state shows that text
// already. Records the text in `shown`. A value that is cut appends to `lines`
// "<noun> "<name>" is <bytes> bytes long, more than the 4096 a state holds:
// Touch Portal gets its first <bytes kept>" once, and again only after a
// value under that name has fitted (or its state was removed).
void show_run_time_value(const RunTimeStates& family, ShownStates& shown, std::string_view name,
                         const json::value& value, std::vector<TouchPortalMessage>& messages,
                         std::vector<std::string>& lines);

}  // namespace dz
