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

TextOutcome run(std::string_view text, bool verbose) {
    set_verbose(verbose);
    return handle_streamerbot_text(text, verbose, IGNORED_CHAT_USERS);
}

void check_for_touch_portal(const json::value& message) {
    const std::string_view type = string_or(member(message, "type"), "");
    const json::value& value = member(message, "value");
    if (type == "stateUpdate") {
        // Text, or a whole number for the counts.
        DZ_FUZZ_CHECK(member(message, "id").is_string());
        DZ_FUZZ_CHECK(value.is_string() || value.is_int64() || value.is_uint64());
    } else {
        // The action list, or the group list that comes with it.
        const std::string_view list = string_or(member(message, "id"), "");
        DZ_FUZZ_CHECK(type == "choiceUpdate" && (list == "actionList" || list == GROUP_LIST_ID));
        DZ_FUZZ_CHECK(value.is_array());
        for (const json::value& name : value.get_array()) DZ_FUZZ_CHECK(name.is_string());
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
    const TextOutcome quiet = run(text, false);
    const TextOutcome verbose = run(text, true);

    DZ_FUZZ_CHECK(quiet.kind == verbose.kind && quiet.messages.size() == verbose.messages.size());
    for (std::size_t i = 0; i < quiet.messages.size(); ++i) {
        DZ_FUZZ_CHECK(fuzz::same_value(quiet.messages[i], verbose.messages[i]));
        check_for_touch_portal(quiet.messages[i]);
    }
    if (quiet.kind == TextOutcome::Kind::action_list) {
        // The action list, then its groups: no more groups than actions listed.
        DZ_FUZZ_CHECK(quiet.messages.size() == 2);
        ParsedJson answer = parse_json(text);
        const json::value& actions = member(answer.value, "actions");
        const std::size_t listed = actions.is_array() ? actions.get_array().size() : 0;
        DZ_FUZZ_CHECK(member(quiet.messages[0], "value").get_array().size() <= listed + MAX_PADDED_ACTION_NAMES);
        DZ_FUZZ_CHECK(member(quiet.messages[1], "value").get_array().size() <= listed);
        DZ_FUZZ_CHECK(quiet.action_groups.size() == member(quiet.messages[1], "value").get_array().size());
    }
    return 0;
}
