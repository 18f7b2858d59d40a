#include "mirroring/stream_moments.hpp"

#include <cassert>
#include <cstring>

namespace dz {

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

json::value make_moment_event(const MomentEvent& event, std::initializer_list<std::string_view> values,
                              json::storage_ptr storage) {
    assert(values.size() == event.size());
    json::value message(json::object_kind, std::move(storage));
    json::object& fields = message.get_object();
    fields.reserve(3);
    fields.emplace("eventId", json::string_view(event.id.data(), event.id.size()));
    json::object& states = fields.emplace("states", json::object()).first->value().get_object();
    states.reserve(values.size());
    // The ids are put together on the stack: a chat message fires one of
    // these, and the heap is for what outlives the call.
    char id[128];
    const std::string_view* value = values.begin();
    for (std::size_t i = 0; i < event.size() && value != values.end(); ++i, ++value) {
        const std::string_view name = event.names[i];
        const json::string_view text(value->data(), value->size());
        const std::size_t length = event.id.size() + 1 + name.size();
        if (length > sizeof id) {
            states.emplace(json::string_view(local_state_id(event, name)), text);
            continue;
        }
        std::memcpy(id, event.id.data(), event.id.size());
        id[event.id.size()] = '_';
        std::memcpy(id + event.id.size() + 1, name.data(), name.size());
        states.emplace(json::string_view(id, length), text);
    }
    fields.emplace("type", "triggerEvent");
    return message;
}

}  // namespace dz
