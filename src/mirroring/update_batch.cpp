#include "mirroring/update_batch.hpp"

namespace dz {

json::value batch_json(const UpdateBatch& batch) {
    json::array messages;
    for (const TouchPortalMessage& message : batch.messages) messages.push_back(parse_json(to_compact(message)).value);
    return json::object{{"messages", std::move(messages)}};
}

UpdateBatch make_update_batch() {
    UpdateBatch batch;
    // Most events write four messages or fewer, and a total: a chat message
    // its three states, its total and its event.
    batch.messages.reserve(5);
    return batch;
}

void add_state_update(UpdateBatch& batch, std::string_view id, std::string_view text) {
    batch.messages.push_back(to_touch_portal::StateUpdate{std::string(id), std::string(text)});
}

void add_moment_event(UpdateBatch& batch, const MomentEvent& event, std::initializer_list<std::string_view> values) {
    batch.messages.push_back(make_moment_event(event, values));
}

}  // namespace dz
