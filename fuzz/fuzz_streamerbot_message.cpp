// One text message from Streamer.bot, as the link handles it: parsed, routed,
// and turned into the action list, the subscription report or the mirrored
// state updates. Each input runs quiet and verbose: the verbose flag only adds
// console lines, so both runs must give the same outcome. Every message for
// Touch Portal must be a state update (text, or a whole number for a count)
// or the action list's choice update, and its wire form one line that reads
// back the same.

#include "fuzz_support.hpp"

#include "common/global_state.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/actions.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dz;

// As the settings would give them: lower-cased, trimmed, the empty name kept.
const std::vector<std::string> IGNORED_CHAT_USERS = {"quietfox", "harbor lantern", "nightbot", ""};

StreamerbotMessage run(std::string_view text, bool verbose) {
    set_verbose(verbose);
    return read_streamerbot_text(text, verbose, IGNORED_CHAT_USERS);
}

// The messages for Touch Portal a message brings as it is read.
const std::vector<json::value>* updates_of(const StreamerbotMessage& message) {
    if (auto* event = std::get_if<from_streamerbot::StreamEvent>(&message)) return &event->updates;
    if (auto* answer = std::get_if<from_streamerbot::Broadcaster>(&message)) return &answer->updates;
    return nullptr;
}

void check_for_touch_portal(const json::value& message) {
    const std::string_view type = string_or(member(message, "type"), "");
    const json::value& value = member(message, "value");
    if (type == "stateUpdate") {
        // Text, or a whole number for the counts.
        DZ_FUZZ_CHECK(member(message, "id").is_string());
        DZ_FUZZ_CHECK(value.is_string() || value.is_int64() || value.is_uint64());
    } else {
        // An event fired for the moment: its id, and its local states as text.
        DZ_FUZZ_CHECK(type == "triggerEvent" && member(message, "eventId").is_string());
        const json::value& states = member(message, "states");
        DZ_FUZZ_CHECK(states.is_object());
        for (const auto& state : states.get_object()) DZ_FUZZ_CHECK(state.value().is_string());
    }
    const std::string wire = wire_form(message);
    DZ_FUZZ_CHECK(wire.find('\n') == wire.size() - 1);
    ParsedJson back = parse_json(wire);
    DZ_FUZZ_CHECK(back.ok() && fuzz::same_value(back.value, message));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const StreamerbotMessage quiet = run(text, false);
    const StreamerbotMessage verbose = run(text, true);

    DZ_FUZZ_CHECK(quiet.index() == verbose.index());
    if (const std::vector<json::value>* updates = updates_of(quiet)) {
        const std::vector<json::value>& verbose_updates = *updates_of(verbose);
        DZ_FUZZ_CHECK(updates->size() == verbose_updates.size());
        for (std::size_t i = 0; i < updates->size(); ++i) {
            DZ_FUZZ_CHECK(fuzz::same_value((*updates)[i], verbose_updates[i]));
            check_for_touch_portal((*updates)[i]);
        }
    }
    if (auto* list = std::get_if<from_streamerbot::ActionList>(&quiet)) {
        // The action names, then their groups: no more groups than actions listed.
        ParsedJson answer = parse_json(text);
        const json::value& actions = member(answer.value, "actions");
        const std::size_t listed = actions.is_array() ? actions.get_array().size() : 0;
        DZ_FUZZ_CHECK(list->names.size() <= listed + MAX_PADDED_ACTION_NAMES);
        DZ_FUZZ_CHECK(list->groups.size() <= listed);
        const auto& verbose_list = std::get<from_streamerbot::ActionList>(verbose);
        DZ_FUZZ_CHECK(list->names == verbose_list.names && list->groups == verbose_list.groups);
    }
    return 0;
}
