/*
 * Moves Touch Portal messages one way and envelopes the other, between coroutines that share plain
 * deques and flags without a lock. Each waiting put is a loop around try_put, and a wake-up only
 * makes the loop look again. The waiting flags record who sleeps, so that somebody is rung only
 * when there is a reason to.
 */
#include "common/queues/queues.hpp"

#include "common/queues/read_batching.hpp"

#include <utility>

namespace dz {

bool OutboxQueue::try_put(TouchPortalMessage& message) {
    // Refusal comes before the move, so a refused message is still whole and put() can offer it
    // again.
    if (closed_ || messages_.size() >= CAPACITY) return false;
    messages_.push_back(std::move(message));
    // With the input busy, messages 1 to 31 ring nothing and the 32nd wakes the taker; with it
    // idle, the first one does.
    if (taker_waiting_ && ReadBatching::flush_now(messages_.size(), CAPACITY, input_busy_)) has_messages_.notify();
    return true;
}

void OutboxQueue::set_input_busy(bool busy) {
    // Set before the ring: the taker tests this flag again when it wakes, and would go back to
    // waiting if it still read busy.
    input_busy_ = busy;
    // The reader goes to wait for the network: the lines go out now, before it does.
    if (!busy && taker_waiting_ && !messages_.empty()) has_messages_.notify_now();
}

asio::awaitable<bool> OutboxQueue::put(TouchPortalMessage message) {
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

void OutboxQueue::take_all(std::deque<TouchPortalMessage>& out) {
    if (messages_.empty()) return;
    if (out.empty())
        out.swap(messages_);
    else
        for (auto& m : messages_) out.push_back(std::move(m));
    messages_.clear();
    if (putter_waiting_) has_room_.notify();
    // Cleared before it rings, so a bell registered again during the ring is kept for the next
    // time.
    if (Wakeup* bell = std::exchange(room_bell_, nullptr)) bell->notify();
}

void OutboxQueue::close() {
    closed_ = true;
    input_busy_ = false;
    messages_.clear();
    has_messages_.notify();
    has_room_.notify();
    if (Wakeup* bell = std::exchange(room_bell_, nullptr)) bell->notify();
}

TouchPortalOutbox make_touch_portal_outbox(const asio::any_io_executor& ex) {
    return std::make_shared<OutboxQueue>(ex);
}

bool EnvelopeQueue::try_put(Envelope& envelope) {
    if (closed_) return false;
    if (NewSettings* settings = std::get_if<NewSettings>(&envelope)) {
        // The newest settings take the place of those waiting.
        for (Envelope& waiting : envelopes_)
            if (NewSettings* older = std::get_if<NewSettings>(&waiting)) {
                *older = std::move(*settings);
                return true;
            }
        // Settings are not counted in waiting_actions_, so the list can hold 41 envelopes: 40
        // counted ones and one NewSettings.
        envelopes_.push_back(std::move(envelope));
        if (listener_) listener_->notify();
        return true;
    }
    if (waiting_actions_ >= ACTION_CAPACITY) return false;
    envelopes_.push_back(std::move(envelope));
    // Counted before the ring, because the consumer may call take() inside it and take() subtracts
    // one.
    ++waiting_actions_;
    // A press goes on its way now, before the Touch Portal link reads on.
    // The consumer runs inside this call and may change the listener: the
    // copy keeps the one being rung alive until it returns.
    if (const std::shared_ptr<Wakeup> listener = listener_) listener->notify_now();
    return true;
}

asio::awaitable<bool> EnvelopeQueue::put(Envelope envelope) {
    while (!try_put(envelope)) {
        if (closed_) co_return false;
        putter_waiting_ = true;
        // The destructor lowers the flag also when the coroutine is destroyed while it waits.
        struct Done {
            bool& waiting;
            ~Done() { waiting = false; }
        } done{putter_waiting_};
        co_await has_room_.wait();
    }
    co_return true;
}

void EnvelopeQueue::close() {
    if (closed_) return;
    closed_ = true;
    if (putter_waiting_) has_room_.notify();
    if (listener_) listener_->notify();
}

std::optional<Envelope> EnvelopeQueue::take() {
    if (envelopes_.empty()) return std::nullopt;
    Envelope envelope = std::move(envelopes_.front());
    envelopes_.pop_front();
    if (!std::holds_alternative<NewSettings>(envelope)) {
        --waiting_actions_;
        if (putter_waiting_) has_room_.notify();
    }
    return envelope;
}

}  // namespace dz
