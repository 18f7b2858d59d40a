#include "streamerbot/protocol/websocket_only.hpp"

#include "streamerbot/protocol/commands.hpp"

#include <algorithm>
#include <utility>

namespace dz {

json::value make_code_triggers_request() {
    return json::object{{"id", json::string_view(CODE_TRIGGERS_REQUEST_ID)}, {"request", "GetCodeTriggers"}};
}

std::vector<std::string> collect_code_trigger_names(const json::value& answer) {
    std::vector<std::string> names;
    if (string_or(member(answer, "status"), "") == "error") return names;
    const json::array* triggers = member(answer, "triggers").if_array();
    if (!triggers) return names;
    for (const json::value& trigger : *triggers) {
        const std::string_view name = string_or(member(trigger, "name"), "");
        if (!name.empty()) names.emplace_back(name);
    }
    // std::string compares as unsigned bytes: UTF-8 names sort by their bytes.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

json::value make_code_trigger_request(const ActionPress& press) {
    json::value read = convert_action_args(json::object{{"args", json::string(press.args)}});
    json::value& args = read.get_object()["args"];
    if (!args.is_object()) args = json::object{};  // no arguments at all: still an object
    return json::object{{"args", std::move(args)},
                        {"id", "Run Code Trigger"},
                        {"request", "ExecuteCodeTrigger"},
                        {"triggerName", json::string(press.action)}};
}

json::value make_send_message_request(const ActionPress& press) {
    return json::object{{"bot", press.as_bot},
                        {"id", "Send Message"},
                        {"internal", false},
                        {"message", json::string(press.message)},
                        {"platform", json::string(press.platform)},
                        {"request", "SendMessage"}};
}

json::value make_test_credits_request() { return json::object{{"id", "Test Credits"}, {"request", "TestCredits"}}; }

bool is_websocket_only(const json::value& request) {
    const std::string_view name = string_or(member(request, "request"), "");
    return name == "ExecuteCodeTrigger" || name == "SendMessage" || name == "TestCredits";
}

}  // namespace dz
