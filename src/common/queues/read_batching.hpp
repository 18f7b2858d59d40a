#pragma once
// How messages from Streamer.bot are batched on their way to Touch Portal, as
// plain logic: no I/O, no clock. The connection's reader and the Touch Portal
// outbox ask it what to do; a test walks every case as a table.
//
// The reader makes messages of the bytes one network read brought, holding at
// most READ_AHEAD at once. While received bytes still wait to be made into
// messages, the input is "busy": more events follow at once, so the Touch
// Portal lines wait (up to a full outbox) to go out together. Before the
// reader waits, for whatever reason, the link takes what is held (inline, in
// the same turn of the loop) while the input still counts as busy, and only
// then does the input go idle, which lets the writer flush everything in one
// write, straight after the read.

#include <cstddef>

namespace dz {

class ReadBatching {
public:
    // Messages read ahead and not yet taken; the reader pauses when this many wait.
    static constexpr std::size_t READ_AHEAD = 32;

    // Why the reader stops making messages.
    enum class Pause {
        for_room,     // READ_AHEAD messages held
        for_network,  // every byte received is used
        for_good,     // the connection ended (its last item is held)
    };
    // What the reader does before it waits, in this order.
    struct Steps {
        bool hand_over = false;   // let the link take the held messages now (inline)
        bool input_idle = false;  // then mark the input idle (the writer may flush now)
        bool wait = false;        // then wait (for room or the network); false: go on at once

        bool operator==(const Steps&) const = default;
    };

    // A message was made and is held.
    void message_held() { ++held_; }
    // The link took one; true when the reader waits for room and is to be woken.
    bool message_taken() {
        if (held_ > 0) --held_;
        return waiting_for_room_ && held_ < READ_AHEAD;
    }
    std::size_t held() const { return held_; }
    bool has_room() const { return held_ < READ_AHEAD; }

    // The reader is to pause. For room, it waits only if the link, given the
    // messages, did not take any (call again after the hand-over to know).
    Steps pause(Pause why) const {
        Steps steps;
        steps.hand_over = held_ > 0;
        steps.input_idle = busy_;
        steps.wait = why == Pause::for_network || (why == Pause::for_room && held_ >= READ_AHEAD);
        return steps;
    }
    // The input went idle (see Steps) or busy: bytes arrived from the network,
    // or the reader goes on after waiting for room with bytes still buffered.
    void set_input_busy(bool busy) { busy_ = busy; }
    bool input_busy() const { return busy_; }
    // The reader waits for room / stopped waiting.
    void set_waiting_for_room(bool waiting) { waiting_for_room_ = waiting; }

    // The Touch Portal side: whether lines queued for the writer go out now.
    // While the input is busy they wait for more, unless the outbox is full.
    static bool flush_now(std::size_t queued, std::size_t capacity, bool input_busy) {
        return queued > 0 && (!input_busy || queued >= capacity);
    }

private:
    std::size_t held_ = 0;
    bool busy_ = false;
    bool waiting_for_room_ = false;
};

}  // namespace dz
