#pragma once
// Streamer.bot's global variables as Touch Portal states, as plain logic: the
// two GetGlobals requests of a fetch, reading their answers, and the
// createState / stateUpdate / removeState messages that bring Touch Portal's
// states in line with what Streamer.bot holds. No I/O and no clock of its own:
// the link sends the requests, puts the messages on the outbox, and says when
// the time is.
//
// A fetch asks for both lists (persisted and temporary) and ends when both
// answers are in, at the first error answer, or when its time is up. A change
// signalled while a fetch is under way asks for exactly one more fetch after
// it. A failed fetch changes no state and is not retried by itself.

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "common/queues/run_time_states.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr std::string_view GLOBAL_STATE_PREFIX = "didedudozev_global_";
inline constexpr std::string_view GLOBALS_GROUP = "Streamer.bot globals";
// Longer names (and empty ones) become no state.
inline constexpr std::size_t MAX_GLOBAL_NAME_BYTES = MAX_RUN_TIME_NAME_BYTES;
// Globals past this many (in byte order of their names) become no state.
inline constexpr std::size_t MAX_GLOBAL_STATES = MAX_RUN_TIME_STATES;

// {"id":"Persisted Globals Request <fetch>","persisted":true,"request":"GetGlobals"},
// and "Temporary Globals Request <fetch>" with "persisted":false.
json::value make_globals_request(bool persisted, std::uint64_t fetch);
// True for the id of either request, whatever its number.
bool is_globals_answer_id(std::string_view id);
// True for the Misc events that say the globals changed: GlobalVariableCreated,
// GlobalVariableUpdated and GlobalVariableDeleted. Their payloads are not read.
bool is_globals_event(std::string_view source, std::string_view type);

// A global's value as a state's text: strings as they are, numbers in the
// program's number form, true / false, null (or no value) as the empty text;
// anything else as compact JSON.
std::string global_value_text(const json::value& value);

// {"defaultValue":"","desc":"Streamer.bot global: <name>","id":"didedudozev_global_<name>",
//  "parentGroup":"Streamer.bot globals","type":"createState"}
TouchPortalMessage make_create_global_state(std::string_view name);
// {"id":"didedudozev_global_<name>","type":"removeState"}
TouchPortalMessage make_remove_global_state(std::string_view name);

struct GlobalsRecord {
    std::chrono::milliseconds bound{10000};  // the time a fetch may take
    bool verbose = false;                    // log each fetch and its count

    // The states created on this Touch Portal connection (it lasts as long as
    // the process, like the Streamer.bot link): global name -> what it shows
    // (the text last sent, cut to MAX_RUN_TIME_VALUE_BYTES).
    ShownStates shown;

    // The fetch, per Streamer.bot connection.
    std::uint64_t fetch = 0;  // number of the latest fetch (in the request ids)
    bool fetching = false;    // its answers are awaited
    bool again = false;       // a change was signalled meanwhile: fetch once more after it
    std::chrono::steady_clock::time_point deadline{};
    std::optional<json::object> persisted;  // the answers in so far ("variables")
    std::optional<json::object> temporary;
};

// What the link does for one globals step, in this order.
struct GlobalsStep {
    std::vector<json::value> requests;  // sent to Streamer.bot; then the deadline holds
    std::vector<TouchPortalMessage> messages;  // put on the Touch Portal outbox
    std::vector<std::string> lines;            // for the console, first
};

// A new Streamer.bot connection: forgets any fetch of the last one and starts
// the first fetch of this one. The states shown stay.
GlobalsStep globals_connection_opened(GlobalsRecord& record, std::chrono::steady_clock::time_point now);
// One of the three Misc events arrived: a fetch now, or one more after the
// fetch under way.
GlobalsStep globals_changed(GlobalsRecord& record, std::chrono::steady_clock::time_point now);
// An answer whose id is_globals_answer_id(). Answers to earlier fetches are
// ignored. An error answer ends the fetch with one log line.
GlobalsStep take_globals_answer(GlobalsRecord& record, const json::value& answer,
                                std::chrono::steady_clock::time_point now);
// True while a fetch is under way past its deadline.
bool globals_overdue(const GlobalsRecord& record, std::chrono::steady_clock::time_point now);
// Ends the overdue fetch with one log line (call when globals_overdue()).
GlobalsStep globals_timed_out(GlobalsRecord& record, std::chrono::steady_clock::time_point now);

// The messages that bring the states in `record.shown` in line with the two
// lists (name -> {"name","value","lastWrite"}); a temporary global hides a
// persisted one of the same name. Updates `record.shown`.
std::vector<TouchPortalMessage> globals_messages(GlobalsRecord& record, const json::object& persisted,
                                                 const json::object& temporary, std::vector<std::string>& lines);

}  // namespace dz
