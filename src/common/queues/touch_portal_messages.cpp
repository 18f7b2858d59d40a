#include "common/queues/touch_portal_messages.hpp"

namespace dz {

json::value make_state_update(std::string_view id, json::value value) {
    return json::object{{"id", json::string_view(id.data(), id.size())},
                        {"type", "stateUpdate"},
                        {"value", std::move(value)}};
}

json::value make_choice_update(std::string_view list_id, const std::vector<std::string>& names,
                               std::string_view instance) {
    json::array list;
    list.reserve(names.size());
    for (const auto& name : names) list.emplace_back(json::string_view(name));
    json::object update{{"id", json::string_view(list_id.data(), list_id.size())},
                        {"type", "choiceUpdate"},
                        {"value", std::move(list)}};
    if (!instance.empty()) update["instanceId"] = json::string_view(instance.data(), instance.size());
    return update;
}

json::value make_choice_update(const std::vector<std::string>& names) {
    json::array list;
    list.reserve(names.size());
    for (const auto& name : names) list.emplace_back(json::string_view(name));
    return json::object{{"id", "actionList"}, {"type", "choiceUpdate"}, {"value", std::move(list)}};
}

json::value make_notification(std::string_view id, std::string_view title, std::string_view msg) {
    return make_notification(id, title, msg, {{"ok", "OK"}});
}

json::value make_notification(std::string_view id, std::string_view title, std::string_view msg,
                              const std::vector<NotificationOption>& options) {
    json::array listed;
    listed.reserve(options.size());
    for (const NotificationOption& option : options)
        listed.emplace_back(json::object{{"id", json::string_view(option.id.data(), option.id.size())},
                                         {"title", json::string_view(option.title.data(), option.title.size())}});
    return json::object{{"msg", json::string_view(msg.data(), msg.size())},
                        {"notificationId", json::string_view(id.data(), id.size())},
                        {"options", std::move(listed)},
                        {"title", json::string_view(title.data(), title.size())},
                        {"type", "showNotification"}};
}

json::value make_slider_value(std::string_view action, int value) {
    return json::object{{"action", json::string_view(action.data(), action.size())},
                        {"type", "sliderValue"},
                        {"value", value}};
}

std::string wire_form(const json::value& message) {
    std::string out;
    append_compact(out, message);
    out.push_back('\n');
    return out;
}

}  // namespace dz
