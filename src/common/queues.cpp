/*
 * Carries actions and settings notices in one channel but limits each kind by itself, actions by a
 * counter and settings by a flag. Both are raised before sending and lowered when the send fails
 * or note_taken is told the envelope was taken.
 */
#include "common/queues.hpp"

namespace dz {

TouchPortalOutbox make_touch_portal_outbox(const asio::any_io_executor& ex) {
    return std::make_shared<JsonChannel>(ex, TOUCH_PORTAL_OUTBOX_CAPACITY);
}

// The extra slot leaves room for the one settings notice when actions fill their share.
EnvelopeQueue::EnvelopeQueue(const asio::any_io_executor& ex) : channel_(ex, ACTION_CAPACITY + 1) {}

bool EnvelopeQueue::offer_action(json::value envelope) {
    // Counting first reserves the place, so two threads cannot both claim the last one.
    if (waiting_actions_.fetch_add(1) >= ACTION_CAPACITY) {
        waiting_actions_.fetch_sub(1);
        return false;
    }
    if (!channel_.try_send(error_code{}, std::move(envelope))) {
        waiting_actions_.fetch_sub(1);
        return false;
    }
    return true;
}

void EnvelopeQueue::notify_settings() {
    if (settings_waiting_.exchange(true)) return;
    if (!channel_.try_send(error_code{}, make_settings_notification())) settings_waiting_ = false;
}

void EnvelopeQueue::close() { channel_.close(); }

void EnvelopeQueue::note_taken(const json::value& envelope) {
    if (string_or(member(envelope, "type"), "") == "settings" && member(envelope, "data").is_null())
        settings_waiting_ = false;
    else if (waiting_actions_.load() > 0)
        waiting_actions_.fetch_sub(1);
}

json::value make_settings_notification() { return json::object{{"type", "settings"}}; }

json::value make_action_envelope(json::value message) {
    return json::object{{"data", std::move(message)}, {"type", "trigger action"}};
}

}  // namespace dz
