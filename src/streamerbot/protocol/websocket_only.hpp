#pragma once
// The requests only Streamer.bot's WebSocket takes (its HTTP server has no
// form of them): the code triggers and running one, a chat message, and
// test credits. Plain functions over typed presses and JSON values.

#include "common/json.hpp"
#include "common/queues/envelopes.hpp"

#include <string>
#include <vector>

namespace dz {

// {"id":"Code Triggers Request","request":"GetCodeTriggers"}: the code
// triggers Streamer.bot knows, for the code trigger choice list.
inline constexpr std::string_view CODE_TRIGGERS_REQUEST_ID = "Code Triggers Request";
json::value make_code_triggers_request();

// The names of an answer to the code triggers request, for the choice list:
// each "triggers"[i]."name" that is a text and not empty, in byte order,
// each name once. None for an error answer (an older Streamer.bot that
// knows no such request) or an answer without a list; the caller says so.
std::vector<std::string> collect_code_trigger_names(const json::value& answer);

// {"args":{...},"id":"Run Code Trigger","request":"ExecuteCodeTrigger",
// "triggerName":<press.action>}: the arguments read as those of an action
// (convert_action_args), always an object: {} when there are none.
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
