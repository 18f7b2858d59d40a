#include "mirroring/update_batch.hpp"

#include "touch_portal/outbound.hpp"

namespace dz {

json::value make_update_batch() {
    json::value batch(json::object_kind);
    batch.get_object().emplace("messages", json::array());
    return batch;
}

void add_state_update(json::value& batch, std::string_view id, std::string_view text) {
    batch.at("messages").as_array().push_back(
        make_state_update(id, json::value(json::string_view(text.data(), text.size()))));
}

}  // namespace dz
