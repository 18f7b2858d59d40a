#include "mirroring/update_batch.hpp"

namespace dz {

json::value make_update_batch() {
    json::value batch(json::object_kind);
    json::array& messages = batch.get_object().emplace("messages", json::array()).first->value().get_array();
    messages.reserve(4);  // most events write four states or fewer
    return batch;
}

void add_state_update(json::value& batch, std::string_view id, std::string_view text) {
    json::array& messages = batch.at("messages").as_array();
    // The state update of touch_portal/outbound.hpp (make_state_update), built
    // in place: one event's updates are built on every chat message.
    json::object& update = messages.emplace_back(json::object_kind).get_object();
    update.reserve(3);
    update.emplace("id", json::string_view(id.data(), id.size()));
    update.emplace("type", "stateUpdate");
    update.emplace("value", json::string_view(text.data(), text.size()));
}

}  // namespace dz
