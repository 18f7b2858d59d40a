#include "touch_portal/outbound.hpp"

namespace dz {

json::value make_state_update(std::string_view id, json::value value) {
    return json::object{{"id", json::string_view(id.data(), id.size())},
                        {"type", "stateUpdate"},
                        {"value", std::move(value)}};
}

json::value make_choice_update(const std::vector<std::string>& names) {
    json::array list;
    list.reserve(names.size());
    for (const auto& name : names) list.emplace_back(json::string_view(name));
    return json::object{{"id", "actionList"}, {"type", "choiceUpdate"}, {"value", std::move(list)}};
}

std::string wire_form(const json::value& message) {
    std::string out;
    append_compact(out, message);
    out.push_back('\n');
    return out;
}

}  // namespace dz

namespace dz {

OutboundKind classify_outbound(const json::value& message) {
    std::string_view kind = string_or(member(message, "type"), "N/A");
    if (kind == "stateUpdate") return OutboundKind::state_update;
    if (kind == "createState" || kind == "removeState") return OutboundKind::state_change;
    if (kind == "choiceUpdate")
        return string_or(member(message, "id"), "") == "actionList" && member(message, "id").is_string()
                   ? OutboundKind::action_list
                   : OutboundKind::other_list;
    return OutboundKind::unknown;
}

}  // namespace dz
