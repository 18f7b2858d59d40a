#pragma once
// The two bounded queues between the tasks. Every task runs on the one event
// loop of the runtime, so the queues are plain first-in first-out lists with
// wake-up calls, used on the runtime's thread only: putting and taking cost no
// lock, no system call and, unless the queue is full or empty, no suspension.

#include "common/async/wakeup.hpp"
#include "common/queues/envelopes.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace dz {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// Messages for Touch Portal (state and choice updates): put by the
// Streamer.bot link, taken by TouchPortalWriter. A put waits while 32 wait.
class OutboxQueue {
public:
    static constexpr std::size_t CAPACITY = 32;

    explicit OutboxQueue(const asio::any_io_executor& ex) : has_messages_(ex), has_room_(ex) {}

    // Puts `message` when there is room; false when full or closed.
    bool try_put(TouchPortalMessage& message);
    // Puts `message`, waiting for room; false when the queue is closed.
    asio::awaitable<bool> put(TouchPortalMessage message);
    // Rings `bell` (notify()) once, the next time room is made or the queue
    // closes: for a putter that waits for other things too. Null forgets it.
    void ring_when_room(Wakeup* bell) { room_bell_ = bell; }

    // Waits until messages are ready to be taken; false once the queue is
    // closed. While the input is busy, messages are ready only when the
    // queue is full: a burst of events then goes out in few writes.
    asio::awaitable<bool> wait_for_messages();
    // Set by the reader of the Streamer.bot connection: true while it has
    // received bytes still to hand out (more events follow at once), false
    // when it must wait for the network.
    void set_input_busy(bool busy);
    // Takes every waiting message, in order, into `out` (appended).
    void take_all(std::deque<TouchPortalMessage>& out);

    std::size_t size() const { return messages_.size(); }

    // Nothing more is put or taken: the taker is gone (or the test says so).
    void close();
    bool closed() const { return closed_; }

private:
    std::deque<TouchPortalMessage> messages_;
    bool closed_ = false;
    bool input_busy_ = false;
    bool taker_waiting_ = false;
    bool putter_waiting_ = false;
    Wakeup has_messages_;
    Wakeup has_room_;
    Wakeup* room_bell_ = nullptr;
};

inline constexpr std::size_t TOUCH_PORTAL_OUTBOX_CAPACITY = OutboxQueue::CAPACITY;
using TouchPortalOutbox = std::shared_ptr<OutboxQueue>;
TouchPortalOutbox make_touch_portal_outbox(const asio::any_io_executor& ex);

// Envelopes from the Touch Portal link to the Streamer.bot link: presses,
// groups chosen and new settings, as typed values.
//
// A press or a group chosen waits for room when 40 wait: Touch Portal's
// reader then stops reading until the Streamer.bot link has taken one, so a
// burst of presses is handed over whole and in order. New settings always
// have room: at most one NewSettings waits, and a newer one takes its place
// (and its turn), since the link only needs the newest. Closing the queue
// refuses later offers but keeps what waits: presses made and settings sent
// before Touch Portal left are still handed out.
class EnvelopeQueue {
public:
    static constexpr std::size_t ACTION_CAPACITY = 40;

    explicit EnvelopeQueue(const asio::any_io_executor& ex) : has_room_(ex) {}

    // Queues `envelope` when it fits now (settings always do); false when
    // 40 presses and groups chosen wait or the queue is closed. `envelope` is
    // left as it was when refused.
    bool try_put(Envelope& envelope);
    // Queues `envelope`, waiting for room; false when the queue is closed
    // (before or while waiting).
    asio::awaitable<bool> put(Envelope envelope);
    // Refuses every later offer (a put waiting for room gets false); what
    // waits stays to be taken. Rings the listener: the consumer sees it.
    void close();
    bool closed() const { return closed_; }

    // Consumer side.
    bool empty() const { return envelopes_.empty(); }
    std::size_t size() const { return envelopes_.size(); }
    // The next envelope, if one waits.
    std::optional<Envelope> take();
    // Rung (on the runtime's thread) after every envelope queued and when the
    // queue closes, so that the consumer can wake up; none when null. Shared:
    // the queue may outlive the consumer's wait. A press or a group chosen
    // rings it with notify_now(): the consumer handles it inside the put.
    void set_listener(std::shared_ptr<Wakeup> listener) { listener_ = std::move(listener); }
    const std::shared_ptr<Wakeup>& listener() const { return listener_; }
    // Rings the listener as a new envelope would: the consumer has other
    // work from another task (a press's outcome).
    void wake() const {
        if (listener_) listener_->notify();
    }

private:
    std::deque<Envelope> envelopes_;
    std::size_t waiting_actions_ = 0;  // presses and groups chosen among envelopes_
    bool closed_ = false;
    bool putter_waiting_ = false;
    Wakeup has_room_;
    std::shared_ptr<Wakeup> listener_;
};

}  // namespace dz
