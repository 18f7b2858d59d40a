/*
 * Builds the Touch Portal events for stream moments: values given by position are paired with the
 * event's names, and each pair becomes a local state under a prefixed id.
 */
#include "mirroring/stream_moments.hpp"

#include <cassert>
#include <cstring>

namespace dz {

// Kept by hand: a new event constant has to be added here too.
std::vector<MomentEvent> moment_events() {
    return {FOLLOW_EVENT,       CHEER_EVENT,      SUB_EVENT,         RESUB_EVENT,          GIFT_SUB_EVENT,
            GIFT_BOMB_EVENT,    RAID_EVENT,       CHAT_EVENT,        REDEMPTION_EVENT,     SHOUTOUT_EVENT,
            AD_EVENT,           DONATION_EVENT,   YOUTUBE_CHAT_EVENT, SUPERCHAT_EVENT,     YOUTUBE_MEMBER_EVENT,
            KICK_FOLLOW_EVENT,  KICK_SUB_EVENT,   KICK_CHAT_EVENT,   VALUE_EVENT};
}

std::string local_state_id(const MomentEvent& event, std::string_view name) {
    std::string id(event.id);
    id += '_';
    id += name;
    return id;
}

TouchPortalMessage make_moment_event(const MomentEvent& event, std::initializer_list<std::string_view> values) {
    assert(values.size() == event.size());
    to_touch_portal::TriggerEvent message{std::string(event.id), {}};
    message.states.reserve(values.size());
    // Where assert is compiled out, the shorter list ends the loop: surplus values are dropped,
    // and names without a value get no local state.
    const std::string_view* value = values.begin();
    for (std::size_t i = 0; i < event.size() && value != values.end(); ++i, ++value)
        message.states.emplace_back(local_state_id(event, event.names[i]), std::string(*value));
    return message;
}

}  // namespace dz
