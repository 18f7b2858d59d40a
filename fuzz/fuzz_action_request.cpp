// A button press from Touch Portal up to what it becomes for Streamer.bot:
// the action message for one of the plug-in's action ids, read as the Touch
// Portal link reads it, then its kind's WebSocket text and HTTP exchange,
// its "k=v,k2=v2" arguments converted. A second mode builds a press of any
// kind from any texts. Either way the texts, written by hand in one pass,
// must be byte for byte what the program's JSON writer makes of the same
// request built as a JSON value, and the HTTP body the WebSocket text under
// the id without its number.
//
// Input: byte 0 = flags; bit 7 picks the mode.
// - Bit 7 clear: bits 0-2 pick the action id (7: an unknown one), bit 3
//   verbose; the rest is the action name, a line feed and the arguments text.
// - Bit 7 set: bits 0-2 pick the kind (a row of the press kinds), bit 3
//   whether a chat message goes as the bot account; the rest is the action,
//   the arguments, the message (a request the streamer wrote: its JSON text)
//   and the platform, separated by line feeds.

#include "fuzz_support.hpp"

#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "touch_portal/actions.hpp"
#include "touch_portal/inbound.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace dz;
using Kind = ActionPress::Kind;

std::size_t pieces_with_eq(std::string_view args) {
    std::size_t n = 0;
    for (std::string_view piece : split_all(args, ','))
        if (piece.find('=') != std::string_view::npos) ++n;
    return n;
}

// The converted "args": an object of trimmed text, one member at most per
// "k=v" piece, every name taken from the text.
void check_converted_args(const json::value& converted, std::string_view args_text) {
    const json::object* args = converted.if_object();
    DZ_FUZZ_CHECK(args);
    DZ_FUZZ_CHECK(args->size() <= pieces_with_eq(args_text));
    for (const auto& kv : *args) {
        const std::string_view key(kv.key().data(), kv.key().size());
        DZ_FUZZ_CHECK(key.find(',') == std::string_view::npos && key.find('=') == std::string_view::npos);
        DZ_FUZZ_CHECK(trim_unicode(key) == key && args_text.find(key) != std::string_view::npos);
        DZ_FUZZ_CHECK(kv.value().is_string());
        const std::string_view value = string_or(kv.value(), "");
        DZ_FUZZ_CHECK(value.find(',') == std::string_view::npos && trim_unicode(value) == value);
    }
}

json::string text(std::string_view s) { return json::string(json::string_view(s.data(), s.size())); }

// The arguments as a JSON object built member by member: the last of a name wins.
json::object arguments_value(std::string_view args) {
    json::object converted;
    for (std::string_view piece : split_all(args, ',')) {
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_unicode(piece.substr(0, eq));
        converted[json::string_view(key.data(), key.size())] = text(trim_unicode(piece.substr(eq + 1)));
    }
    return converted;
}

// The request of `press` under `id`, built as a JSON value: what the
// program's JSON writer makes of it is what the hand-written text must be.
// None for a kind this target does not know yet.
std::optional<json::value> request_value(const ActionPress& press, std::string_view id,
                                         const CodeTriggerList& triggers) {
    json::object request{{"id", text(id)}};
    const auto action = [&](std::string_view member) {
        request["action"] = json::object{{json::string_view(member.data(), member.size()), text(press.action)}};
        request["request"] = "DoAction";
        if (press.args.empty())
            request["args"] = "";
        else
            request["args"] = arguments_value(press.args);
    };
    switch (press.kind) {
    case Kind::action_by_name:
        action("name");
        break;
    case Kind::action_by_id:
        action("id");
        break;
    case Kind::slider: {
        action("name");
        const std::size_t eq = press.args.rfind('=');
        if (eq != std::string::npos) {
            const std::string_view args = press.args;
            request["args"] = json::object{{json::string_view(args.data(), eq), text(args.substr(eq + 1))}};
        }
        break;
    }
    case Kind::clear_credits:
        request["args"] = json::object{};
        request["request"] = "ClearCredits";
        break;
    case Kind::run_code_trigger:
        request["args"] = arguments_value(press.args);
        request["request"] = "ExecuteCodeTrigger";
        request["triggerName"] = text(code_trigger_event_name(triggers, press.action));
        break;
    case Kind::send_message:
        request["bot"] = press.as_bot;
        request["internal"] = false;
        request["message"] = text(press.message);
        request["platform"] = text(press.platform);
        request["request"] = "SendMessage";
        break;
    case Kind::test_credits:
        request["request"] = "TestCredits";
        break;
    case Kind::raw_request: {
        // As written, its id replaced; refused (never sent), the id alone.
        ParsedJson written = parse_json(press.message);
        if (press_refusal(press_kind(press.kind), press, true).empty()) {
            DZ_FUZZ_CHECK(written.ok() && written.value.is_object());
            json::object own = std::move(written.value.as_object());
            own["id"] = text(id);
            request = std::move(own);
        }
        break;
    }
    default:
        return std::nullopt;
    }
    return json::value(std::move(request));
}

// Everything a press becomes, checked against the same built as JSON values.
void check_press(const ActionPress& press) {
    const PressKind& kind = press_kind(press.kind);
    DZ_FUZZ_CHECK(kind.kind == press.kind);
    static const CodeTriggerList triggers = collect_code_triggers(
        parse_json(R"({"triggers":[{"name":"Confetti","eventName":"chatConfetti"},)"
                   R"({"name":"Confetti","eventName":"overlayConfetti"}]})")
            .value);
    const std::string id = press_id(kind, 1);
    DZ_FUZZ_CHECK(is_press_id(id));
    const std::string sent = websocket_text(kind, press, id, triggers);
    ParsedJson parsed = parse_json(sent);
    DZ_FUZZ_CHECK(parsed.ok() && to_compact(parsed.value) == sent);
    DZ_FUZZ_CHECK(string_or(member(parsed.value, "id"), "") == id);
    const std::optional<json::value> expected = request_value(press, id, triggers);
    if (!expected) return;
    DZ_FUZZ_CHECK(sent == to_compact(*expected));

    const std::optional<HttpTrigger> trigger = http_trigger(kind, press, triggers);
    DZ_FUZZ_CHECK(trigger.has_value() == (press.kind != Kind::run_code_trigger && press.kind != Kind::send_message &&
                                          press.kind != Kind::test_credits && press.kind != Kind::raw_request));
    if (!trigger) return;
    if (press.kind == Kind::clear_credits) {
        DZ_FUZZ_CHECK(trigger->method == "GET" && trigger->target == "/ClearCredits" && trigger->body.empty());
        return;
    }
    DZ_FUZZ_CHECK(trigger->method == "POST" && trigger->target == "/DoAction");
    DZ_FUZZ_CHECK(trigger->body == to_compact(*request_value(press, "Trigger Action", triggers)));
}

void press(std::string_view action_id, std::string_view rest, bool verbose) {
    const std::size_t lf = rest.find('\n');
    const std::string name = lossy_utf8(rest.substr(0, lf));
    const std::string args = lf == std::string_view::npos ? std::string() : lossy_utf8(rest.substr(lf + 1));
    const json::string_view id(action_id.data(), action_id.size());
    json::array data{json::object{{"id", "action"}, {"value", name}}, json::object{{"id", "args"}, {"value", args}}};
    // An action picked by group: the group comes first.
    if (action_id == ACTION_FROM_GROUP) data.insert(data.begin(), json::object{{"id", "group"}, {"value", "Scenes"}});
    json::value message = json::object{
        {"type", "action"},
        {"pluginId", json::string_view(PLUGIN_ID.data(), PLUGIN_ID.size())},
        {"actionId", id},
        {"data", std::move(data)},
    };
    DZ_FUZZ_CHECK(classify_inbound(message) == InboundKind::plugin_message);

    std::vector<std::string> said;
    std::optional<Envelope> envelope = read_action_message(message, verbose, said);
    const ActionPress* read = envelope ? std::get_if<ActionPress>(&*envelope) : nullptr;
    if (action_id == ACTION_CLEAR_CREDITS) {
        DZ_FUZZ_CHECK(read && read->kind == Kind::clear_credits);
        check_press(*read);
        return;
    }
    if (!read) {
        DZ_FUZZ_CHECK(!envelope);
        return;
    }
    const bool by_id = action_id.starts_with("didedudozev_id");
    DZ_FUZZ_CHECK(read->kind == (by_id ? Kind::action_by_id : Kind::action_by_name));
    DZ_FUZZ_CHECK(read->action == name);
    check_press(*read);

    const std::optional<HttpTrigger> trigger = http_trigger(press_kind(read->kind), *read, {});
    DZ_FUZZ_CHECK(trigger);
    ParsedJson body = parse_json(trigger->body);
    DZ_FUZZ_CHECK(body.ok());
    DZ_FUZZ_CHECK(string_or(path(body.value, {"action", by_id ? "id" : "name"}), "\x01") == name);
    if (args.empty())
        DZ_FUZZ_CHECK(string_or(member(body.value, "args"), "\x01").empty());
    else
        check_converted_args(member(body.value, "args"), args);
}

// A press of any kind from any texts.
void any_press(std::uint8_t flags, std::string_view rest) {
    ActionPress press;
    press.kind = PRESS_KINDS[(flags & 7) % PRESS_KINDS.size()].kind;
    press.as_bot = flags & 8;
    std::string* fields[] = {&press.action, &press.args, &press.message, &press.platform};
    for (std::string* field : fields) {
        const std::size_t lf = rest.find('\n');
        *field = lossy_utf8(rest.substr(0, lf));
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    if (press.kind == Kind::slider) press.slider = press.action;
    check_press(press);
    if (press.kind != Kind::run_code_trigger) return;
    const ParsedJson sent = parse_json(websocket_text(press_kind(press.kind), press, "x", {}));
    check_converted_args(member(sent.value, "args"), press.args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (flags & 0x80) {
        any_press(flags, rest);
        return 0;
    }
    const std::size_t pick = flags & 7;
    press(pick < ACTION_IDS.size() ? ACTION_IDS[pick] : std::string_view("didedudozev_unknown"), rest, flags & 8);
    return 0;
}
