/*
 * Turns one parsed Touch Portal message into a Routed value, and builds the line that asks Touch
 * Portal to pair. The message is first sorted by its plug-in id and type, then each kind fills in
 * console lines, an envelope or the close flag. Nothing is written or sent here: the caller does
 * that with the result. The direct effects are the changes to the slider table and the call to
 * apply_settings, which happens even when not paired.
 */
#include "touch_portal/inbound.hpp"

#include "common/plugin_settings.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/password_mask.hpp"
#include "touch_portal/settings_parse.hpp"
#include "touch_portal/actions.hpp"

#include <string>

namespace dz {

InboundKind classify_inbound(const json::value& message) {
    std::string_view type = string_or(member(message, "type"), "");
    const json::value& plugin_id = member(message, "pluginId");
    if (plugin_id.is_string() && string_or(plugin_id, "") == PLUGIN_ID) {
        if (type == "closePlugin") return InboundKind::close_plugin;
        if (type == "listChange") return InboundKind::list_change;
        if (type == "shortConnectorIdNotification") return InboundKind::slider_id;
        // Presses, slider moves and types unknown here all end up together; read_action_message
        // tells them apart later.
        return InboundKind::plugin_message;
    }
    if (member(message, "type").is_string() && type == "settings") return InboundKind::settings;
    if (type == "notificationOptionClicked") return InboundKind::notification_clicked;
    return InboundKind::other;
}

Routed route_inbound(const json::value& message, bool paired, bool verbose, void (*apply_settings)(PluginSettings),
                     SliderTable& sliders) {
    Routed out;
    auto shown = [&] {
        if (verbose) out.lines.push_back("Touch Portal: " + to_indented(message));
    };
    switch (classify_inbound(message)) {
        case InboundKind::close_plugin:
            out.close_requested = true;
            return out;
        case InboundKind::list_change:
            shown();
            // A group chosen in a button: the Streamer.bot link answers with
            // that group's actions. Other lists ask for nothing.
            if (!paired || string_or(member(message, "listId"), "") != GROUP_LIST_ID) return out;
            // out.lines is passed as `said`, so it gains lines only when no envelope comes back;
            // otherwise they travel inside the envelope.
            out.envelope = read_action_message(message, verbose, out.lines);
            return out;
        case InboundKind::slider_id:
            shown();
            if (paired) {
                sliders.told(message);
                for (std::string& line : sliders.take_said()) out.lines.push_back(std::move(line));
            }
            return out;
        case InboundKind::plugin_message:
            if (!paired) {
                shown();
                return out;
            }
            // A slider moved shows its value: the writer moves it only to another.
            if (string_or(member(message, "type"), "") == "connectorChange")
                if (std::optional<SliderMove> move = read_connector_change(message)) sliders.moved(*move);
            // Reads a slider move a second time, now with its reason for failing: a bad value
            // leaves the table untouched above and is reported from here.
            out.envelope = read_action_message(message, verbose, out.lines);
            return out;
        case InboundKind::settings: {
            out.lines.emplace_back("New Settings!");
            if (verbose) out.lines.push_back(to_indented(hide_password(message)));
            json::value values = member(message, "values");
            PluginSettings settings = parse_plugin_settings(json::object{{"settings", std::move(values)}});
            // Passes a copy, so `settings` is still whole for the envelope; the move below has to
            // stay after this call.
            apply_settings(settings);
            if (paired) out.envelope = NewSettings{std::move(settings)};
            return out;
        }
        case InboundKind::notification_clicked:
            if (!paired) {
                shown();
                return out;
            }
            out.envelope = read_notification_click(message, verbose, out.lines);
            return out;
        case InboundKind::other:
            shown();
            return out;
    }
    // Every case above returns, so only a value outside the enumerators gets here.
    return out;
}

std::string pair_message() {
    std::string line = to_compact(json::object{{"id", json::string_view(PLUGIN_ID.data(), PLUGIN_ID.size())}, {"type", "pair"}});
    // Touch Portal's socket protocol ends each JSON message with a line feed.
    line.push_back('\n');
    return line;
}

}  // namespace dz
