/*
 * Turns a name and a JSON value into the messages that create, update or remove one state, and
 * keeps in the caller's ShownStates what each state last showed. Nothing is sent from here:
 * messages and console lines are appended to the caller's vectors. show_run_time_value checks
 * neither the name nor the number of states, so both are up to its caller.
 */
#include "common/queues/run_time_states.hpp"

#include "common/text.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <utility>

namespace dz {
namespace {


}  // namespace

// No separator is put between the two: the prefix "a." and the name "b" give "a.b". Creating,
// updating and removing all build the id here, so they agree.
std::string run_time_state_id(const RunTimeStates& family, std::string_view name) {
    std::string id(family.id_prefix);
    id += name;
    return id;
}

TouchPortalMessage make_create_run_time_state(const RunTimeStates& family, std::string_view name) {
    return to_touch_portal::CreateState{run_time_state_id(family, name),
                                        std::string(family.description) + std::string(name),
                                        std::string(family.group)};
}

TouchPortalMessage make_remove_run_time_state(const RunTimeStates& family, std::string_view name) {
    return to_touch_portal::RemoveState{run_time_state_id(family, name)};
}

bool usable_run_time_name(const RunTimeStates& family, std::string_view name, std::vector<std::string>& lines) {
    if (name.empty()) {
        lines.push_back("Skipped a " + std::string(family.noun) + " with an empty name");
        return false;
    }
    // Counts bytes, not characters: 200 pass, 201 are refused.
    if (name.size() > MAX_RUN_TIME_NAME_BYTES) {
        lines.push_back("Skipped a " + std::string(family.noun) + " with a name longer than " +
            std::to_string(MAX_RUN_TIME_NAME_BYTES) + " bytes: " + std::string(utf8_prefix(name, 40)) + "…");
        return false;
    }
    return true;
}

std::string run_time_value_text(const json::value& value) {
    switch (value.kind()) {
        case json::kind::null: return {};
        case json::kind::bool_: return value.get_bool() ? "true" : "false";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return number_text(value);
        case json::kind::string: return std::string(value.get_string());
        default: return to_compact(value);
    }
}

void show_run_time_value(const RunTimeStates& family, ShownStates& shown, std::string_view name,
                         const json::value& value, std::vector<TouchPortalMessage>& messages,
                         std::vector<std::string>& lines) {
    // A text is cut where it stands in the message; only other values are
    // written out first, and that whole text is gone when this returns.
    std::string written;
    // A view into either value or written, so both must outlive it.
    std::string_view whole;
    if (const json::string* s = value.if_string()) {
        whole = std::string_view(s->data(), s->size());
    } else {
        written = run_time_value_text(value);
        whole = written;
    }
    const std::string_view text = utf8_prefix(whole, MAX_RUN_TIME_VALUE_BYTES);
    const bool cut = text.size() < whole.size();

    auto state = shown.find(name);
    const bool created = state == shown.end();
    if (created) {
        messages.push_back(make_create_run_time_state(family, name));
        state = shown.emplace(std::string(name), ShownValue{}).first;
    }
    ShownValue& shows = state->second;
    // A value of 5000 bytes writes the line and a next one of 6000 does not; one of 10 bytes
    // lowers the flag, and the line can come again.
    if (cut && !shows.cut)
        lines.push_back(std::string(family.noun) + " \"" + std::string(name) + "\" is " + std::to_string(whole.size()) +
            " bytes long, more than the " + std::to_string(MAX_RUN_TIME_VALUE_BYTES) +
            " a state holds: Touch Portal gets its first " + std::to_string(text.size()));
    shows.cut = cut;
    // Compares the cut text, so two long values that differ only beyond the cut send nothing new.
    // A state just created goes on even with an empty text, which would equal its fresh record.
    if (!created && shows.text == text) return;
    messages.push_back(make_state_update(run_time_state_id(family, name), text));
    // Assigned from the cut text alone: the record never holds more.
    shows.text.assign(text);
}

}  // namespace dz
