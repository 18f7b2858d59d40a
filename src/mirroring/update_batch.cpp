#include "mirroring/update_batch.hpp"

#include <boost/json/monotonic_resource.hpp>

namespace dz {

namespace {

// The memory of one batch: every value in it (and each update moved out of
// it, to the writer) takes its bytes from one block, freed when the last of
// them is gone. A chat event's three updates fit in the block itself: one
// allocation instead of about twenty. A batch that outgrows it takes more
// blocks from the heap.
class BatchMemory final : public json::memory_resource {
public:
    BatchMemory() : arena_(block_, sizeof block_) {}

private:
    void* do_allocate(std::size_t n, std::size_t align) override { return arena_.allocate(n, align); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }

    alignas(16) unsigned char block_[1536];
    json::monotonic_resource arena_;
};

}  // namespace

json::value make_update_batch() {
    json::value batch(json::object_kind, json::make_shared_resource<BatchMemory>());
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

void add_moment_event(json::value& batch, const MomentEvent& event, std::initializer_list<std::string_view> values) {
    json::array& messages = batch.at("messages").as_array();
    // Made in the batch's own memory, so that it moves in without a copy.
    messages.push_back(make_moment_event(event, values, messages.storage()));
}

}  // namespace dz
