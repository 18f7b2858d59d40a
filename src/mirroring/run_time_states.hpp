#pragma once
// Touch Portal states the plug-in creates while it runs, one per name it
// learns from Streamer.bot (a global variable, a value an action pushes):
// what they are called, which names may become one, how a JSON value shows
// as their text, and the createState / stateUpdate messages that show it.

#include "common/json.hpp"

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

// The states a family has created on this Touch Portal connection: name ->
// the text last sent.
using ShownStates = std::map<std::string, std::string, std::less<>>;

std::string run_time_state_id(const RunTimeStates& family, std::string_view name);

// {"defaultValue":"","desc":<description><name>,"id":<id_prefix><name>,
//  "parentGroup":<group>,"type":"createState"}
json::value make_create_run_time_state(const RunTimeStates& family, std::string_view name);
// {"id":<id_prefix><name>,"type":"removeState"}
json::value make_remove_run_time_state(const RunTimeStates& family, std::string_view name);

// True when `name` may become a state: not empty and at most
// MAX_RUN_TIME_NAME_BYTES long. Otherwise logs
// "Skipped a <noun> with an empty name" or
// "Skipped a <noun> with a name longer than 200 bytes: <its first 40 bytes>…".
bool usable_run_time_name(const RunTimeStates& family, std::string_view name);

// A value as a state's text: strings as they are, numbers in the program's
// number form, true / false, null (or no value) as the empty text; anything
// else as compact JSON.
std::string run_time_value_text(const json::value& value);

// Appends to `messages` what makes the state of `name` show `text`: its
// createState when `shown` has no such state yet (always followed by the
// value: a state left from an earlier run of the plug-in may hold another
// one), then the stateUpdate, unless the state shows `text` already.
// Records the text in `shown`.
void show_run_time_value(const RunTimeStates& family, ShownStates& shown, std::string_view name, std::string text,
                         std::vector<json::value>& messages);

}  // namespace dz
