#include "streamerbot/protocol/websocket_only.hpp"

#include <algorithm>
#include <utility>

namespace dz {

json::value make_code_triggers_request() {
    return json::object{{"id", json::string_view(CODE_TRIGGERS_REQUEST_ID)}, {"request", "GetCodeTriggers"}};
}

CodeTriggerList collect_code_triggers(const json::value& answer) {
    CodeTriggerList list;
    if (string_or(member(answer, "status"), "") == "error") return list;
    const json::array* triggers = member(answer, "triggers").if_array();
    if (!triggers) return list;
    std::vector<std::pair<std::string, std::string>> found;  // name, event name
    for (const json::value& trigger : *triggers) {
        const std::string_view name = string_or(member(trigger, "name"), "");
        if (name.empty()) continue;
        const std::string_view event_name = string_or(member(trigger, "eventName"), "");
        found.emplace_back(name, event_name.empty() ? name : event_name);
    }
    // std::string compares as unsigned bytes: UTF-8 names sort by their bytes.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // The first of each name by its name alone, before any other is shown as
    // "<name> (<event name>)": a trigger's own name is never taken by another.
    std::vector<const std::pair<std::string, std::string>*> others;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && found[i].first == found[i - 1].first)
            others.push_back(&found[i]);
        else
            list.event_names.emplace(found[i].first, found[i].second);
    }
    for (const auto* trigger : others)
        list.event_names.emplace(trigger->first + " (" + trigger->second + ")", trigger->second);
    list.names.reserve(list.event_names.size());
    for (const auto& [name, event_name] : list.event_names) list.names.push_back(name);
    return list;
}

std::vector<std::string> collect_code_trigger_names(const json::value& answer) {
    return collect_code_triggers(answer).names;
}

std::string code_trigger_event_name(const CodeTriggerList& triggers, std::string_view picked) {
    const auto found = triggers.event_names.find(picked);
    return found == triggers.event_names.end() ? std::string(picked) : found->second;
}

}  // namespace dz
