#pragma once
// The requests a button press from Touch Portal becomes: the action request
// (DoAction or ClearCredits) and the HTTP exchange it becomes when it goes
// over HTTP (presses.hpp has the WebSocket's form). Plain functions over
// typed presses and JSON values; the link's coroutine does the waiting and
// the network.

#include "common/json.hpp"
#include "common/queues/envelopes.hpp"

#include <string>

namespace dz {

// The action request for `press`: {"action":{<action_key>:<action>},
// "args":<args as text>,"id":"Trigger Action","request":"DoAction"} (for a
// slider's press, "args" is already the object {"<argument>":"<value>"}, the
// argument's name as it stands), or
// {"id":"Clear Credits","request":"ClearCredits"}; for the presses only the
// WebSocket takes, their request as websocket_only.hpp builds it.
json::value action_request(const ActionPress& press);

// The request's "args" turned from "k=v,k2=v2" text into an object of strings.
// The empty JSON string and an object (a slider's, read already) are left as
// they are; missing args, or args of another kind, give {}.
// A request only the WebSocket takes (is_websocket_only) is built whole and
// left as it is.
json::value convert_action_args(json::value request);

// The HTTP exchange that carries an action request to Streamer.bot's HTTP server.
struct HttpTrigger {
    std::string method;  // "POST" or "GET"
    std::string target;  // "/DoAction" or "/ClearCredits"
    std::string body;    // compact JSON for POST; empty for GET
    bool operator==(const HttpTrigger&) const = default;
};

// A ClearCredits request becomes GET /ClearCredits: the HTTP server has no
// "request" member, and a ClearCredits body posted to /DoAction clears
// nothing. Every other request is POSTed to /DoAction with its args converted.
HttpTrigger http_trigger_for(json::value request);

}  // namespace dz
