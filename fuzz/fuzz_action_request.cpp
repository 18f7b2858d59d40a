// A button press from Touch Portal up to the HTTP exchange it becomes: the
// action message for one of the plug-in's action ids, read as the Touch
// Portal link reads it, the action request built from the press, its "k=v,k2=v2"
// arguments converted, and the WebSocket request and the HTTP trigger built
// from it (the same body but for the press's own id). A second mode hands any JSON
// value to the argument conversion and the trigger builder directly.
//
// Input: byte 0 = flags; bits 0-2 pick the action id (7: an unknown one),
// bit 3 verbose, bit 7 the JSON mode. The rest is the action name, a line
// feed and the arguments text; or, in the JSON mode, the request's JSON text.

#include "fuzz_support.hpp"

#include "touch_portal/actions.hpp"
#include "streamerbot/protocol/commands.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "touch_portal/inbound.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <variant>

namespace {

using namespace dz;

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

    std::optional<Envelope> envelope = read_action_message(message, verbose);
    const ActionPress* read = envelope ? std::get_if<ActionPress>(&*envelope) : nullptr;
    if (action_id == ACTION_CLEAR_CREDITS) {
        DZ_FUZZ_CHECK(read && read->kind == ActionPress::Kind::clear_credits);
        const HttpTrigger trigger = http_trigger_for(action_request(*read));
        DZ_FUZZ_CHECK(trigger.method == "GET" && trigger.target == "/ClearCredits" && trigger.body.empty());
        return;
    }
    if (!read) {
        DZ_FUZZ_CHECK(!envelope);
        return;
    }
    json::value request = action_request(*read);
    const std::string_view key = action_id.starts_with("didedudozev_id") ? "id" : "name";
    DZ_FUZZ_CHECK(string_or(path(request, {"action", key}), "\x01") == name);

    // Over the WebSocket the same request goes as over HTTP, under an id of its own.
    PressBook book(std::chrono::seconds(10));
    json::value sent = book.send(request, 1, {});
    DZ_FUZZ_CHECK(string_or(member(sent, "id"), "") == "Trigger Action 1" && book.waiting() == 1);
    sent.as_object()["id"] = "Trigger Action";

    const HttpTrigger trigger = http_trigger_for(std::move(request));
    DZ_FUZZ_CHECK(trigger.method == "POST" && trigger.target == "/DoAction");
    DZ_FUZZ_CHECK(to_compact(sent) == trigger.body);
    ParsedJson body = parse_json(trigger.body);
    DZ_FUZZ_CHECK(body.ok());
    DZ_FUZZ_CHECK(string_or(path(body.value, {"action", key}), "\x01") == name);
    if (args.empty())
        DZ_FUZZ_CHECK(string_or(member(body.value, "args"), "\x01").empty());
    else
        check_converted_args(member(body.value, "args"), args);
}

void any_request(std::string_view text) {
    ParsedJson request = parse_json(text);
    if (!request.ok()) return;
    const json::value& args = member(request.value, "args");
    const std::string args_text(string_or(args, ""));
    const bool empty_string = args.is_string() && args_text.empty();

    json::value converted = convert_action_args(request.value);
    if (empty_string)
        DZ_FUZZ_CHECK(member(converted, "args").is_string());
    else if (args.is_object())  // read already: left as it is
        DZ_FUZZ_CHECK(fuzz::same_value(member(converted, "args"), args));
    else
        check_converted_args(member(converted, "args"), args_text);

    const bool clear_credits = string_or(member(request.value, "request"), "") == "ClearCredits";
    const HttpTrigger trigger = http_trigger_for(std::move(request.value));
    if (clear_credits) {
        DZ_FUZZ_CHECK(trigger.method == "GET" && trigger.body.empty());
    } else {
        ParsedJson body = parse_json(trigger.body);
        DZ_FUZZ_CHECK(trigger.method == "POST" && body.ok() && fuzz::same_value(body.value, converted));
    }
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
        any_request(rest);
        return 0;
    }
    const std::size_t pick = flags & 7;
    press(pick < ACTION_IDS.size() ? ACTION_IDS[pick] : std::string_view("didedudozev_unknown"), rest, flags & 8);
    return 0;
}
