// One text message from Streamer.bot, as the link handles it: parsed, routed,
// and turned into the action list, the subscription report or the mirrored
// state updates. Each input runs quiet and verbose: the verbose flag only adds
// console lines, so both runs must give the same outcome. Every message for
// Touch Portal must be a state update (text, or a whole number for a count)
// or the action list's choice update, and its wire form one line that reads
// back the same.

#include "fuzz_support.hpp"

#include "mirroring/event_fields.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring/platform_connections.hpp"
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

// What the link makes of one message: the kind it reads as, and the
// messages for Touch Portal it brings (the mirrored updates, the platform
// states), as their wire forms.
struct Handled {
    StreamerbotMessage message;
    std::vector<std::string> wire;
};

Handled run(std::string_view text, bool verbose) {
    static MessageMemory memory;
    std::vector<std::string> lines;
    Handled out{read_streamerbot_text(text, memory, ReadOptions{verbose, &streamerbot_message_fields()}, lines), {}};
    std::vector<TouchPortalMessage> messages;
    if (auto* event = std::get_if<from_streamerbot::StreamEvent>(&out.message)) {
        messages = mirror_event(event->event, IGNORED_CHAT_USERS, verbose).messages;
        event->event = nullptr;  // its memory goes with the next message read
    } else if (auto* answer = std::get_if<from_streamerbot::Broadcaster>(&out.message)) {
        messages = platform_connection_updates(answer->answer, lines);
        answer->answer = nullptr;
    }
    for (const TouchPortalMessage& m : messages) out.wire.push_back(wire_form(m));
    return out;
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
}

// One line, that reads back as a message Touch Portal takes.
void check_wire(const std::string& wire) {
    DZ_FUZZ_CHECK(!wire.empty() && wire.find('\n') == wire.size() - 1);
    ParsedJson back = parse_json(wire);
    DZ_FUZZ_CHECK(back.ok());
    check_for_touch_portal(back.value);
    DZ_FUZZ_CHECK(to_compact(back.value) + "\n" == wire);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Handled quiet_run = run(text, false);
    const Handled verbose_run = run(text, true);
    const StreamerbotMessage& quiet = quiet_run.message;
    const StreamerbotMessage& verbose = verbose_run.message;

    DZ_FUZZ_CHECK(quiet.index() == verbose.index());
    DZ_FUZZ_CHECK(quiet_run.wire == verbose_run.wire);
    for (const std::string& wire : quiet_run.wire) check_wire(wire);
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
