#pragma once
// The code triggers: the request that lists them (only Streamer.bot's
// WebSocket has it), the list read from its answer, and the event name a
// trigger picked from the list is fired by. The presses that run one, like
// every press, are rows of press_kinds.hpp. Plain functions over JSON values.

#include "common/json.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// {"id":"Code Triggers Request","request":"GetCodeTriggers"}: the code
// triggers Streamer.bot knows, for the code trigger choice list.
inline constexpr std::string_view CODE_TRIGGERS_REQUEST_ID = "Code Triggers Request";
json::value make_code_triggers_request();

// The code triggers Streamer.bot listed: what the choice list shows, and the
// event name each of those stands for. Streamer.bot shows a trigger by its
// "name" ("Channel Created") and fires it by its "eventName"
// ("channel_created"), which is what ExecuteCodeTrigger's "triggerName" takes.
struct CodeTriggerList {
    std::vector<std::string> names;                                  // the choice list, in byte order, each once
    std::map<std::string, std::string, std::less<>> event_names;     // shown name -> event name
    bool operator==(const CodeTriggerList&) const = default;
};

// The code triggers of an answer to the code triggers request: each
// "triggers"[i] whose "name" is a text and not empty, fired by its
// "eventName" (by its name when it has no event name that is a text and not
// empty). A trigger listed twice counts once. Triggers of one name with
// different event names are each shown: the one whose event name comes first
// in byte order by the name alone, each other as "<name> (<event name>)"
// (left out in the rare case that another trigger is itself named so). None
// for an error answer (an older Streamer.bot that knows no such request) or
// an answer without a list; the caller says so.
CodeTriggerList collect_code_triggers(const json::value& answer);
// The choice list of the same: collect_code_triggers(answer).names.
std::vector<std::string> collect_code_trigger_names(const json::value& answer);

// The "triggerName" a press for the code trigger picked as `picked` sends:
// the event name of the trigger shown so, or `picked` as it stands when the
// list does not show it (a page made before the list came, a trigger removed
// since): Streamer.bot's answer then tells.
std::string code_trigger_event_name(const CodeTriggerList& triggers, std::string_view picked);

}  // namespace dz
