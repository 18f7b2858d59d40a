#pragma once
// The requests only Streamer.bot's WebSocket takes (its HTTP server has no
// form of them): the code triggers and running one, a chat message, and
// test credits. Plain functions over typed presses and JSON values.

#include "common/json.hpp"
#include "common/queues/envelopes.hpp"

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

// {"args":{...},"id":"Run Code Trigger","request":"ExecuteCodeTrigger",
// "triggerName":<press.action>}: the arguments read as those of an action
// (convert_action_args), always an object: {} when there are none.
// `press.action` is the trigger's event name (code_trigger_event_name).
json::value make_code_trigger_request(const ActionPress& press);

// {"bot":<press.as_bot>,"id":"Send Message","internal":false,
// "message":<press.message>,"platform":<press.platform>,"request":"SendMessage"}.
json::value make_send_message_request(const ActionPress& press);
// What the id of a chat message's press starts with ("Send Message 18").
inline constexpr std::string_view SEND_MESSAGE_ID_BASE = "Send Message ";

// {"id":"Test Credits","request":"TestCredits"}: Streamer.bot fills its credits with test data.
json::value make_test_credits_request();

// True for a request built by one of the functions above that a press
// becomes (ExecuteCodeTrigger, SendMessage, TestCredits): it is sent as it
// is, and only over the WebSocket.
bool is_websocket_only(const json::value& request);

}  // namespace dz
