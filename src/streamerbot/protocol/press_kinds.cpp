#include "streamerbot/protocol/press_kinds.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dz {
namespace {

using Kind = ActionPress::Kind;

constexpr std::string_view AUTHENTICATION_REASON =
    "Streamer.bot runs this request only for an authenticated client: put the password of its WebSocket "
    "Server in the \"Streamer.bot Password\" setting";
// Streamer.bot asks for authentication on chat messages always, even when
// it lets everything else through.
constexpr std::string_view CHAT_AUTHENTICATION_REASON =
    "Streamer.bot sends chat messages only for an authenticated client: put the password of its WebSocket "
    "Server in the \"Streamer.bot Password\" setting";

constexpr HttpForm DO_ACTION{"POST", "/DoAction", true};
constexpr HttpForm WEBSOCKET_ONLY{};

// ,"id":<id>,"request":<request>} — how most requests end, in key order.
void append_id_and_request(std::string& out, const PressKind& kind, const PressWriting& w) {
    out += R"(,"id":)";
    append_quoted(out, w.id);
    out += R"(,"request":)";
    append_quoted(out, kind.request);
    out += '}';
}

// {"action":{<member>:<action>},"args":
void append_action(std::string& out, std::string_view member, std::string_view action) {
    out += R"({"action":{)";
    append_quoted(out, member);
    out += ':';
    append_quoted(out, action);
    out += R"(},"args":)";
}

void write_action(std::string& out, std::string_view member, const PressKind& kind, const PressWriting& w) {
    append_action(out, member, w.press.action);
    append_arguments(out, w.press.args);
    append_id_and_request(out, kind, w);
}

// A slider's press holds "<argument>=<value>", its value a whole number: the
// last "=" ends the name, which is one name whatever it holds (",", "=",
// spaces), never read as "k=v,k2=v2" text.
void write_slider(std::string& out, const PressKind& kind, const PressWriting& w) {
    const std::string_view args = w.press.args;
    const std::size_t eq = args.rfind('=');
    if (eq == std::string_view::npos) {
        write_action(out, "name", kind, w);
        return;
    }
    append_action(out, "name", w.press.action);
    out += '{';
    append_quoted(out, args.substr(0, eq));
    out += ':';
    append_quoted(out, args.substr(eq + 1));
    out += '}';
    append_id_and_request(out, kind, w);
}

void write_clear_credits(std::string& out, const PressKind& kind, const PressWriting& w) {
    out += R"({"args":{})";
    append_id_and_request(out, kind, w);
}

// The trigger's arguments read as those of an action, always an object; it
// is fired by its event name.
void write_code_trigger(std::string& out, const PressKind& kind, const PressWriting& w) {
    out += R"({"args":)";
    append_arguments_object(out, w.press.args);
    out += R"(,"id":)";
    append_quoted(out, w.id);
    out += R"(,"request":)";
    append_quoted(out, kind.request);
    out += R"(,"triggerName":)";
    append_quoted(out, code_trigger_event_name(w.code_triggers, w.press.action));
    out += '}';
}

void write_send_message(std::string& out, const PressKind& kind, const PressWriting& w) {
    out += w.press.as_bot ? R"({"bot":true)" : R"({"bot":false)";
    out += R"(,"id":)";
    append_quoted(out, w.id);
    out += R"(,"internal":false,"message":)";
    append_quoted(out, w.press.message);
    out += R"(,"platform":)";
    append_quoted(out, w.press.platform);
    out += R"(,"request":)";
    append_quoted(out, kind.request);
    out += '}';
}

void write_test_credits(std::string& out, const PressKind& kind, const PressWriting& w) {
    out += '{';
    out += R"("id":)";
    append_quoted(out, w.id);
    out += R"(,"request":)";
    append_quoted(out, kind.request);
    out += '}';
}

std::string refuse_empty_message(const ActionPress& press) {
    if (trim_unicode(press.message).empty()) return "not sent: the chat message is empty";
    return {};
}

// Requests a button may not send: the link authenticates and subscribes on
// its own, and a button doing either would break it.
constexpr std::string_view LINK_REQUESTS[] = {"Authenticate", "Subscribe", "UnSubscribe"};

// The link's own request `request` names, whatever its letter case and the
// white space around it; empty when it names none of them.
std::string_view link_request(std::string_view request) {
    const std::string name = to_lower_unicode(trim_unicode(request));
    for (std::string_view own : LINK_REQUESTS)
        if (name == to_lower_unicode(own)) return own;
    return {};
}

// A request the streamer wrote, read from the button's text; why it cannot
// go when it is no JSON object with a "request" text.
struct RawRequest {
    json::value request;  // the object read; null when it is none, or has no "request" text
    std::string refusal;
};

RawRequest read_raw_request(std::string_view text) {
    if (trim_unicode(text).empty()) return {{}, "not sent: the request is empty"};
    ParsedJson parsed = parse_json(text);
    if (!parsed.ok()) return {{}, "not sent: the request is not JSON: " + parsed.error};
    if (!parsed.value.is_object()) return {{}, "not sent: the request is not a JSON object"};
    const std::string_view name = string_or(member(parsed.value, "request"), "");
    if (trim_unicode(name).empty())
        return {{}, "not sent: the request has no \"request\" text naming what Streamer.bot is to do, as in "
                    "{\"request\":\"GetActiveViewers\"}"};
    if (const std::string_view own = link_request(name); !own.empty())
        return {std::move(parsed.value), "not sent: a button may not send \"" + std::string(own) +
                        "\": it would break the plug-in's own link with Streamer.bot"};
    return {std::move(parsed.value), {}};
}

std::string refuse_raw_request(const ActionPress& press) { return read_raw_request(press.message).refusal; }

// The streamer's request as it stands, under the press's id (any id it had
// replaced), written as the program's writer writes a value. A request that
// is refused is never sent; it is written as the id alone.
void write_raw_request(std::string& out, const PressKind&, const PressWriting& w) {
    RawRequest raw = read_raw_request(w.press.message);
    json::object request;
    if (raw.refusal.empty()) request = std::move(raw.request.as_object());
    request["id"] = json::string_view(w.id.data(), w.id.size());
    append_compact(out, request);
}

constexpr PressKind KINDS[] = {
    {Kind::action_by_name, "DoAction", "Trigger Action ", DO_ACTION,
     [](std::string& out, const PressKind& kind, const PressWriting& w) { write_action(out, "name", kind, w); },
     nullptr, AUTHENTICATION_REASON},
    {Kind::action_by_id, "DoAction", "Trigger Action ", DO_ACTION,
     [](std::string& out, const PressKind& kind, const PressWriting& w) { write_action(out, "id", kind, w); },
     nullptr, AUTHENTICATION_REASON},
    {Kind::slider, "DoAction", "Trigger Action ", DO_ACTION, write_slider, nullptr, AUTHENTICATION_REASON},
    // The HTTP server takes no "request" member, and a ClearCredits body
    // posted to /DoAction clears nothing: it has a GET of its own.
    {Kind::clear_credits, "ClearCredits", "Clear Credits ", {"GET", "/ClearCredits", false}, write_clear_credits,
     nullptr, AUTHENTICATION_REASON},
    {Kind::run_code_trigger, "ExecuteCodeTrigger", "Run Code Trigger ", WEBSOCKET_ONLY, write_code_trigger, nullptr,
     AUTHENTICATION_REASON},
    {Kind::send_message, "SendMessage", "Send Message ", WEBSOCKET_ONLY, write_send_message, refuse_empty_message,
     CHAT_AUTHENTICATION_REASON},
    {Kind::test_credits, "TestCredits", "Test Credits ", WEBSOCKET_ONLY, write_test_credits, nullptr,
     AUTHENTICATION_REASON},
    // Whatever the streamer asks: its request is its own, and so is its answer.
    {Kind::raw_request, "", "Raw Request ", WEBSOCKET_ONLY, write_raw_request, refuse_raw_request,
     AUTHENTICATION_REASON, true},
};

// The row of a kind the table lacks: never sent, and the console says why.
const PressKind NO_ROW{Kind::action_by_name, "", "", WEBSOCKET_ONLY,
                       [](std::string& out, const PressKind&, const PressWriting&) { out += "{}"; },
                       [](const ActionPress&) { return std::string("not sent: the plug-in has no request for this press"); },
                       AUTHENTICATION_REASON};

// The id without its number, as an HTTP body carries it: "Trigger Action".
std::string_view bare_id(const PressKind& kind) {
    std::string_view id = kind.id_base;
    if (id.ends_with(' ')) id.remove_suffix(1);
    return id;
}

}  // namespace

constinit const std::span<const PressKind> PRESS_KINDS{KINDS};

const PressKind& press_kind(ActionPress::Kind kind) {
    for (const PressKind& row : PRESS_KINDS)
        if (row.kind == kind) return row;
    return NO_ROW;
}

std::string press_id(const PressKind& kind, std::uint64_t number) {
    std::string id(kind.id_base);
    id += std::to_string(number);
    return id;
}

std::string press_request(const PressKind& kind, const ActionPress& press) {
    if (!kind.request.empty()) return std::string(kind.request);
    if (kind.kind != Kind::raw_request) return {};
    const RawRequest raw = read_raw_request(press.message);
    return std::string(string_or(member(raw.request, "request"), ""));
}

std::string press_refusal(const PressKind& kind, const ActionPress& press, bool websocket_ready) {
    if (kind.refusal) {
        std::string reason = kind.refusal(press);
        if (!reason.empty()) return reason;
    }
    if (kind.http.method.empty() && !websocket_ready) return std::string(WEBSOCKET_ONLY_REFUSAL);
    return {};
}

std::string websocket_text(const PressKind& kind, const ActionPress& press, std::string_view id,
                           const CodeTriggerList& code_triggers) {
    std::string text;
    text.reserve(96 + press.action.size() + press.args.size() + press.message.size());
    kind.write(text, kind, PressWriting{press, id, code_triggers});
    return text;
}

std::optional<HttpTrigger> http_trigger(const PressKind& kind, const ActionPress& press,
                                        const CodeTriggerList& code_triggers) {
    if (kind.http.method.empty()) return std::nullopt;
    HttpTrigger trigger{std::string(kind.http.method), std::string(kind.http.target), {}};
    if (kind.http.body) trigger.body = websocket_text(kind, press, bare_id(kind), code_triggers);
    return trigger;
}

void append_arguments_object(std::string& out, std::string_view args) {
    std::vector<std::pair<std::string_view, std::string_view>> members;
    for (std::size_t start = 0;;) {
        const std::size_t comma = args.find(',', start);
        const std::string_view piece =
            args.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos)
            members.emplace_back(trim_unicode(piece.substr(0, eq)), trim_unicode(piece.substr(eq + 1)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // In byte order of their names (string_view compares as unsigned bytes);
    // of one name, the last.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        if (!first) out += ',';
        first = false;
        append_quoted(out, members[i].first);
        out += ':';
        append_quoted(out, members[i].second);
    }
    out += '}';
}

void append_arguments(std::string& out, std::string_view args) {
    if (args.empty()) {
        out += R"("")";
        return;
    }
    append_arguments_object(out, args);
}

}  // namespace dz
