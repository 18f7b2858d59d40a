#include "touch_portal/inbound.hpp"

#include "touch_portal/outbound.hpp"

namespace dz {

InboundKind classify_inbound(const json::value& message) {
    std::string_view type = string_or(member(message, "type"), "");
    const json::value& plugin_id = member(message, "pluginId");
    if (plugin_id.is_string() && string_or(plugin_id, "") == PLUGIN_ID) {
        if (type == "closePlugin") return InboundKind::close_plugin;
        if (type == "listChange") return InboundKind::list_change;
        return InboundKind::plugin_message;
    }
    if (member(message, "type").is_string() && type == "settings") return InboundKind::settings;
    return InboundKind::other;
}

std::string pair_message() {
    return wire_form(json::object{{"id", json::string_view(PLUGIN_ID.data(), PLUGIN_ID.size())}, {"type", "pair"}});
}

}  // namespace dz
