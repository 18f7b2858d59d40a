#pragma once
// What the Streamer.bot link does with each envelope from the Touch Portal
// link: the plug-in's action ids, the action requests they build, and the HTTP
// exchange a request becomes when it goes over HTTP (presses.hpp has the
// WebSocket's form). Plain functions over JSON values; the link's
// coroutine does the waiting and the network.

#include "common/json.hpp"
#include "touch_portal/actions.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

// What an envelope asks the link to do.
struct EnvelopeCommand {
    enum class Kind {
        nothing,  // logged and dropped
        restart,  // a settings notification: reconnect at once with fresh settings
        trigger,  // a press: `request` goes to Streamer.bot (over the WebSocket, or HTTP while it is not open)
        group_chosen,  // a group was picked in button `instance`: send it that group's actions
    };
    Kind kind = Kind::nothing;
    json::value request;  // the action request, for Kind::trigger
    std::string instance{};  // group_chosen: the button's action instance
    std::string group{};     // group_chosen: the group picked
};

// Reads one envelope, writes the console lines the handling calls for (the
// verbose dumps, the command's log lines, "Unknown action type: ...") and says
// what to do next. Never fails: missing members fall back to "none" or "".
EnvelopeCommand read_touch_portal_envelope(json::value envelope, bool verbose);

// The request's "args" turned from "k=v,k2=v2" text into an object of strings.
// The empty JSON string is left as it is; missing or non-string args give {}.
json::value convert_action_args(json::value request);

// The HTTP exchange that carries an action request to Streamer.bot's HTTP server.
struct HttpTrigger {
    std::string method;  // "POST" or "GET"
    std::string target;  // "/DoAction" or "/ClearCredits"
    std::string body;    // compact JSON for POST; empty for GET
};

// A ClearCredits request becomes GET /ClearCredits: the HTTP server has no
// "request" member, and a ClearCredits body posted to /DoAction clears
// nothing. Every other request is POSTed to /DoAction with its args converted.
HttpTrigger http_trigger_for(json::value request);

}  // namespace dz
