#pragma once
// The two bounded queues between the tasks. Tasks run on strands of one
// multi-threaded runtime, so the queues are concurrent channels.

#include "common/json.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <cstddef>
#include <memory>

namespace dz {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// A bounded first-in first-out queue of JSON values; async_send waits while full.
using JsonChannel = asio::experimental::concurrent_channel<void(error_code, json::value)>;

// Messages for Touch Portal (state and choice updates), written by TouchPortalWriter.
inline constexpr std::size_t TOUCH_PORTAL_OUTBOX_CAPACITY = 32;
using TouchPortalOutbox = std::shared_ptr<JsonChannel>;
TouchPortalOutbox make_touch_portal_outbox(const asio::any_io_executor& ex);

// Envelopes from the Touch Portal link to the Streamer.bot link: action
// envelopes {"data": <message>, "type": "trigger action"} and settings
// notifications {"type": "settings"}.
//
// The producer never waits: reading Touch Portal must go on while Streamer.bot
// is unreachable, or a settings message correcting its address would never be
// read. At most 40 action envelopes wait; a further press is refused. At most
// one settings notification waits, and it always has room: the consumer reads
// the newest settings when it handles it, so a second one would add nothing.
class EnvelopeQueue {
public:
    static constexpr std::size_t ACTION_CAPACITY = 40;

    explicit EnvelopeQueue(const asio::any_io_executor& ex);

    // Queues an action envelope; false when 40 are waiting or the queue is closed.
    bool offer_action(json::value envelope);
    // Makes sure a settings notification is waiting.
    void notify_settings();
    // Ends the queue: receivers get an error once it is empty.
    void close();

    // Consumer side: receive from channel(), then call note_taken() with each
    // envelope received, so that its place is freed. Never race or cancel a
    // receive on this channel: in Boost 1.81 a cancelled receive on a buffered
    // channel leaves it refusing try_send until the next receive starts, which
    // would refuse presses and settings notifications meanwhile.
    JsonChannel& channel() { return channel_; }
    void note_taken(const json::value& envelope);

private:
    JsonChannel channel_;
    std::atomic<std::size_t> waiting_actions_{0};
    std::atomic<bool> settings_waiting_{false};
};

json::value make_settings_notification();
json::value make_action_envelope(json::value message);

}  // namespace dz
