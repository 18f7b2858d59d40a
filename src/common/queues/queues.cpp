#include "common/queues/queues.hpp"

#include "common/queues/read_batching.hpp"

namespace dz {

bool OutboxQueue::try_put(json::value& message) {
    if (closed_ || messages_.size() >= CAPACITY) return false;
    messages_.push_back(std::move(message));
    if (taker_waiting_ && ReadBatching::flush_now(messages_.size(), CAPACITY, input_busy_)) has_messages_.notify();
    return true;
}

void OutboxQueue::set_input_busy(bool busy) {
    input_busy_ = busy;
    // The reader goes to wait for the network: the lines go out now, before it does.
    if (!busy && taker_waiting_ && !messages_.empty()) has_messages_.notify_now();
}

asio::awaitable<bool> OutboxQueue::put(json::value message) {
    while (!try_put(message)) {
        if (closed_) co_return false;
        putter_waiting_ = true;
        co_await has_room_.wait();
        putter_waiting_ = false;
    }
    co_return true;
}

asio::awaitable<bool> OutboxQueue::wait_for_messages() {
    while (!ReadBatching::flush_now(messages_.size(), CAPACITY, input_busy_)) {
        if (closed_) co_return false;
        taker_waiting_ = true;
        co_await has_messages_.wait();
        taker_waiting_ = false;
    }
    co_return !closed_;
}

void OutboxQueue::take_all(std::deque<json::value>& out) {
    if (messages_.empty()) return;
    if (out.empty())
        out.swap(messages_);
    else
        for (auto& m : messages_) out.push_back(std::move(m));
    messages_.clear();
    if (putter_waiting_) has_room_.notify();
}

void OutboxQueue::close() {
    closed_ = true;
    input_busy_ = false;
    messages_.clear();
    has_messages_.notify();
    has_room_.notify();
}

TouchPortalOutbox make_touch_portal_outbox(const asio::any_io_executor& ex) {
    return std::make_shared<OutboxQueue>(ex);
}

bool EnvelopeQueue::offer_action(json::value envelope) {
    if (closed_ || waiting_actions_ >= ACTION_CAPACITY) return false;
    envelopes_.push_back(std::move(envelope));
    ++waiting_actions_;
    // A press goes on its way now, before the Touch Portal link reads on.
    // The consumer runs inside this call and may change the listener: the
    // copy keeps the one being rung alive until it returns.
    if (const std::shared_ptr<Wakeup> listener = listener_) listener->notify_now();
    return true;
}

void EnvelopeQueue::notify_settings() {
    if (closed_ || settings_waiting_) return;
    envelopes_.push_back(make_settings_notification());
    settings_waiting_ = true;
    if (listener_) listener_->notify();
}

std::optional<json::value> EnvelopeQueue::take() {
    if (envelopes_.empty()) return std::nullopt;
    json::value envelope = std::move(envelopes_.front());
    envelopes_.pop_front();
    if (string_or(member(envelope, "type"), "") == "settings" && member(envelope, "data").is_null())
        settings_waiting_ = false;
    else if (waiting_actions_ > 0)
        --waiting_actions_;
    return envelope;
}

json::value make_settings_notification() { return json::object{{"type", "settings"}}; }

json::value make_action_envelope(json::value message) {
    return json::object{{"data", std::move(message)}, {"type", "trigger action"}};
}

}  // namespace dz
