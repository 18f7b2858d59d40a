#include "mirroring/custom_values.hpp"


#include <map>

namespace dz {

std::vector<TouchPortalMessage> CustomValues::take(const json::value& values, std::vector<std::string>& lines) {
    std::vector<TouchPortalMessage> messages;
    const json::object* members = values.if_object();
    if (!members) return messages;

    // In byte order, so that the states come out alike whatever order the
    // action wrote its members in.
    std::map<std::string_view, const json::value*> wanted;
    for (const auto& entry : *members) wanted[std::string_view(entry.key().data(), entry.key().size())] = &entry.value();

    std::size_t refused = 0;
    std::vector<std::string_view> shown_names;
    shown_names.reserve(wanted.size());
    for (const auto& [name, value] : wanted) {
        if (!usable_run_time_name(CUSTOM_VALUE_STATES, name, lines)) continue;
        if (!shown_.contains(name) && shown_.size() >= MAX_RUN_TIME_STATES) {
            ++refused;
            continue;
        }
        show_run_time_value(CUSTOM_VALUE_STATES, shown_, name, *value, messages, lines);
        shown_names.push_back(name);
    }
    // Then an event for each value, also one its state shows already: the
    // action pushed it again. It carries the text the state got.
    for (std::string_view name : shown_names)
        messages.push_back(make_moment_event(VALUE_EVENT, {name, shown_.find(name)->second.text}));
    if (refused > 0)
        lines.push_back("Streamer.Bot actions pushed more than " + std::to_string(MAX_RUN_TIME_STATES) + " values: " +
            std::to_string(refused) + " new " + (refused == 1 ? "name" : "names") + " became no state");
    return messages;
}

}  // namespace dz
