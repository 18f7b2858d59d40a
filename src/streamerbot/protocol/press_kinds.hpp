#pragma once
// The kinds of button press, one row each: what Streamer.bot's request is
// called, the id a press of the kind goes under, the HTTP form it has (if
// any), how its request is written from the typed press, what refuses it,
// and what an answer asking for authentication means for it. The link asks
// the row for all of it; a new kind of press is a new row. Plain functions:
// the link does the sending.

#include "common/queues/envelopes.hpp"
#include "streamerbot/protocol/websocket_only.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dz {

// The HTTP exchange that carries a press to Streamer.bot's HTTP server.
struct HttpTrigger {
    std::string method;  // "POST" or "GET"
    std::string target;  // "/DoAction" or "/ClearCredits"
    std::string body;    // compact JSON for POST; empty for GET
    bool operator==(const HttpTrigger&) const = default;
};

// How Streamer.bot's HTTP server takes a kind of press.
struct HttpForm {
    std::string_view method;  // "POST" or "GET"; empty: it has no such request (WebSocket only)
    std::string_view target;  // "/DoAction", "/ClearCredits"
    // The request's JSON text as the body, under its id without the number
    // ("Trigger Action"); else no body.
    bool body = false;
};

// What a press's request is written from.
struct PressWriting {
    const ActionPress& press;
    // The id it goes under: "Trigger Action 17" over the WebSocket,
    // "Trigger Action" in an HTTP body.
    std::string_view id;
    // The code triggers Streamer.bot listed last: a code trigger picked by
    // the name the list shows is fired by its event name.
    const CodeTriggerList& code_triggers;
};

struct PressKind;
// Appends the request's JSON text, compact and with its keys in byte order,
// as append_compact writes a value.
using PressWriter = void (*)(std::string& out, const PressKind& kind, const PressWriting& writing);
// Why the press is refused before it is sent, whichever way it would go;
// empty when it may go.
using PressRefusal = std::string (*)(const ActionPress& press);

struct PressKind {
    ActionPress::Kind kind;
    std::string_view request;  // Streamer.bot's request ("DoAction")
    // A press's id is this and its number ("Trigger Action 17"): an answer
    // under such an id is a press's answer.
    std::string_view id_base;
    HttpForm http;
    PressWriter write;
    PressRefusal refusal;  // null: nothing refuses it but the way there (see press_refusal)
    // The press's reason when Streamer.bot answers "Authentication required".
    std::string_view authentication_reason;
    // Its answer is shown in Touch Portal (a request the streamer wrote): the
    // answer is read whole, not only its status.
    bool answer_shown = false;
};

// Every kind of press, one row each.
extern const std::span<const PressKind> PRESS_KINDS;

// The row of `kind`. A kind without one gets a row that refuses every press
// and says so.
const PressKind& press_kind(ActionPress::Kind kind);

// The id of the press of that number: "Trigger Action 17".
std::string press_id(const PressKind& kind, std::uint64_t number);

// The request the press asks Streamer.bot for: its kind's ("DoAction"), or
// the "request" text of a request the streamer wrote ("GetActiveViewers";
// empty when it is no JSON object with one).
std::string press_request(const PressKind& kind, const ActionPress& press);

// What refuses the press, if anything: the kind's own check ("not sent: the
// chat message is empty"), else, for a kind the HTTP server has no form of,
// the WebSocket not being ready to take it. Empty when it may go.
std::string press_refusal(const PressKind& kind, const ActionPress& press, bool websocket_ready);
// The refusal of a press only the WebSocket takes while it is not ready.
inline constexpr std::string_view WEBSOCKET_ONLY_REFUSAL =
    "not sent: it goes over the WebSocket only (Streamer.bot's HTTP Server has no such request), and the "
    "WebSocket is not connected";

// The WebSocket text of `press` sent under `id` (press_id).
std::string websocket_text(const PressKind& kind, const ActionPress& press, std::string_view id,
                           const CodeTriggerList& code_triggers);

// The HTTP exchange of `press`, none when the HTTP server has no form of its kind.
std::optional<HttpTrigger> http_trigger(const PressKind& kind, const ActionPress& press,
                                        const CodeTriggerList& code_triggers);

// An action's arguments as the button holds them ("k=v,k2=v2") as the
// request's "args": each piece with a "=" a member, name and value trimmed
// (Unicode white space too), the last of a name kept, values as text, in
// byte order of their names; a piece without "=" is dropped. The empty text
// stays the empty JSON string; append_arguments_object writes {} for it.
void append_arguments(std::string& out, std::string_view args);
void append_arguments_object(std::string& out, std::string_view args);

}  // namespace dz
