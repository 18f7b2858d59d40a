/*
 * Builds the JSON request for a button press and, for a press that goes over HTTP, the method,
 * target and body that carry it. action_request chooses the request by the kind of press and
 * leaves ordinary arguments as plain text. http_trigger_for later runs that request through
 * convert_action_args, which turns the text into an object, so the two forms of "args" meet there.
 */
#include "streamerbot/protocol/commands.hpp"

#include "common/text.hpp"
#include "streamerbot/protocol/websocket_only.hpp"

namespace dz {

json::value action_request(const ActionPress& press) {
    switch (press.kind) {
    case ActionPress::Kind::run_action:
        break;
    case ActionPress::Kind::clear_credits:
        return json::object{{"id", "Clear Credits"}, {"request", "ClearCredits"}};
    case ActionPress::Kind::run_code_trigger:
        return make_code_trigger_request(press);
    case ActionPress::Kind::send_message:
        return make_send_message_request(press);
    case ActionPress::Kind::test_credits:
        return make_test_credits_request();
    }
    json::object request{{"id", "Trigger Action"}, {"request", "DoAction"}};
    request["action"] = json::object{{json::string_view(press.action_key.data(), press.action_key.size()),
                                      json::string(press.action)}};
    // A slider's press holds "<argument>=<value>", its value a whole number:
    // the last "=" ends the name, which is one name whatever it holds (",",
    // "=", spaces), never read as "k=v,k2=v2" text.
    const std::size_t eq = press.slider.empty() ? std::string::npos : press.args.rfind('=');
    // Without a slider, or without any "=", the text goes out unsplit. A slider's "a=b=7" splits
    // at index 3 into the name "a=b" and the value "7".
    if (eq == std::string::npos) {
        request["args"] = json::string(press.args);
    } else {
        const std::string_view args = press.args;
        const std::string_view name = args.substr(0, eq);
        const std::string_view value = args.substr(eq + 1);
        request["args"] =
            json::object{{json::string_view(name.data(), name.size()), json::string(value.data(), value.size())}};
    }
    return request;
}

json::value convert_action_args(json::value request) {
    // Anything but an object is replaced by an empty one, because get_object() below throws on
    // other kinds.
    if (!request.is_object()) request = json::object{};
    if (is_websocket_only(request)) return request;
    json::object& fields = request.get_object();
    const json::value& args = member(request, "args");
    if (const json::string* s = args.if_string(); s && s->empty()) return request;
    if (args.is_object()) return request;  // read already (a slider's)

    json::object converted;
    for (std::string_view piece : split_all(string_or(args, ""), ',')) {
        const std::size_t eq = piece.find('=');
        // A piece without "=" is dropped, and the first "=" splits, so "a=1,junk,b=2=3" gives
        // {"a":"1","b":"2=3"}. A repeated key keeps its last value.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_unicode(piece.substr(0, eq));
        const std::string_view value = trim_unicode(piece.substr(eq + 1));
        converted[json::string_view(key.data(), key.size())] = json::string(value.data(), value.size());
    }
    fields["args"] = std::move(converted);
    return request;
}

HttpTrigger http_trigger_for(json::value request) {
    // Tested before the request is moved into the conversion below.
    if (string_or(member(request, "request"), "") == "ClearCredits") return {"GET", "/ClearCredits", ""};
    return {"POST", "/DoAction", to_compact(convert_action_args(std::move(request)))};
}

}  // namespace dz
