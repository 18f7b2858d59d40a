#include "streamerbot/protocol/commands.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/queues/touch_portal_messages.hpp"

namespace dz {
namespace {

// Member "value" of element `index` of the Touch Portal message's "data".
std::string data_value(const json::value& message, std::size_t index, std::string_view fallback) {
    return std::string(string_or(member(element(member(message, "data"), index), "value"), fallback));
}

// A choice changed in an action placed in a button: only the group list of
// "Run action from a group" asks for anything (its action list, for that button).
EnvelopeCommand read_list_change(const json::value& message) {
    if (string_or(member(message, "actionId"), "") != ACTION_FROM_GROUP ||
        string_or(member(message, "listId"), "") != GROUP_LIST_ID)
        return {};
    const std::string_view instance = string_or(member(message, "instanceId"), "");
    if (instance.empty()) return {};
    EnvelopeCommand command{EnvelopeCommand::Kind::group_chosen, nullptr, {}, {}};
    command.instance = std::string(instance);
    command.group = std::string(string_or(member(message, "value"), ""));
    return command;
}

EnvelopeCommand read_action_envelope(const json::value& envelope, bool verbose) {
    const json::value& message = member(envelope, "data");
    if (string_or(member(message, "type"), "") == "listChange") return read_list_change(message);
    if (verbose) log("Triggering action: " + to_indented(envelope));
    const std::string action_id(string_or(member(message, "actionId"), MISSING_TEXT));

    std::string_view first_line;
    std::string_view key;       // member of "action" that names the Streamer.bot action
    std::size_t action_at = 0;  // the data elements holding the action and the arguments
    if (action_id == ACTION_FROM_GROUP) {
        first_line = "Action from group:";
        key = "name";
        action_at = 1;
    } else if (action_id == ACTION_BY_ID || action_id == ACTION_BY_ID_AD) {
        first_line = "Action by id:";
        key = "id";
    } else if (action_id == ACTION_BY_NAME || action_id == ACTION_BY_NAME_AD) {
        first_line = "Action by name:";
        key = "name";
    } else if (action_id == ACTION_FROM_LIST || action_id == ACTION_FROM_LIST_AD) {
        first_line = "Action from list:";
        key = "name";
    } else if (action_id == ACTION_CLEAR_CREDITS) {
        log("Request to clear credits");
        return {EnvelopeCommand::Kind::trigger, json::object{{"id", "Clear Credits"}, {"request", "ClearCredits"}}};
    } else {
        log("Unknown action type: " + action_id);
        return {};
    }

    std::string action = data_value(message, action_at, MISSING_TEXT);
    std::string args = data_value(message, action_at + 1, "");
    log_lines(first_line, action + " [" + args + "]");
    json::object request{{"id", "Trigger Action"}, {"request", "DoAction"}};
    request["action"] = json::object{{json::string_view(key.data(), key.size()), json::string(action)}};
    // A held button (the action in its On Hold tab) runs the action when the
    // finger goes down and again when it lifts; the action tells the two
    // apart by the holdState argument. A plain press sends none.
    const std::string_view hold = string_or(member(message, "type"), "");
    if (hold == "down" || hold == "up") args += (args.empty() ? "holdState=" : ",holdState=") + std::string(hold);
    request["args"] = json::string(args);
    return {EnvelopeCommand::Kind::trigger, std::move(request)};
}

}  // namespace

EnvelopeCommand read_touch_portal_envelope(json::value envelope, bool verbose) {
    if (verbose) log("Received message from Touch Portal: " + to_indented(envelope));
    const std::string_view type = string_or(member(envelope, "type"), "");
    if (type == "settings") {
        log("New configuration received!");
        log("Restarting Streamer.Bot client...");
        return {EnvelopeCommand::Kind::restart, nullptr};
    }
    if (type == "trigger action") return read_action_envelope(envelope, verbose);
    log("Unkown Touch Portal message type: " + to_indented(envelope));
    return {};
}

json::value convert_action_args(json::value request) {
    if (!request.is_object()) request = json::object{};
    json::object& fields = request.get_object();
    const json::value& args = member(request, "args");
    if (const json::string* s = args.if_string(); s && s->empty()) return request;

    json::object converted;
    for (std::string_view piece : split_all(string_or(args, ""), ',')) {
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_unicode(piece.substr(0, eq));
        const std::string_view value = trim_unicode(piece.substr(eq + 1));
        converted[json::string_view(key.data(), key.size())] = json::string(value.data(), value.size());
    }
    fields["args"] = std::move(converted);
    return request;
}

HttpTrigger http_trigger_for(json::value request) {
    if (string_or(member(request, "request"), "") == "ClearCredits") return {"GET", "/ClearCredits", ""};
    return {"POST", "/DoAction", to_compact(convert_action_args(std::move(request)))};
}

}  // namespace dz
