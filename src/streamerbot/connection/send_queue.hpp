#pragma once
// What the Streamer.bot connection sends, as plain logic: the frames a client
// writes (masked), and the bytes that wait for room in the socket with the
// two bounds that find a Streamer.bot that no longer reads. No I/O, no clock
// of its own: times are given, so a test walks the bounds with made-up times.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

namespace dz {

// Appends one frame as a client sends it (RFC 6455 section 5.2): FIN set,
// `opcode`, the payload's length in its shortest form with the mask bit,
// the masking key `key` (its bytes high first) and the payload masked with it.
void append_client_frame(std::string& out, std::uint8_t opcode, std::string_view payload, std::uint32_t key);

// The bounds on what waits to be sent.
struct SendLimits {
    // What waits at the front must be written whole within this, counted
    // from when it came to the front: a peer that takes nothing for that
    // long is not reading, and the connection ends.
    std::chrono::milliseconds stall{10000};
    // More than this waiting ends the connection the same way.
    std::size_t max_queued = 8 * 1024 * 1024;
};

// Frames the socket could not take at once, in order, front first.
class SendQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit SendQueue(SendLimits limits) : limits_(limits) {}

    bool empty() const { return frames_.empty(); }
    std::size_t bytes() const { return bytes_; }
    const SendLimits& limits() const { return limits_; }

    // Queues `frame` from byte `sent` on (the socket took the bytes before).
    // False, with nothing queued, when more than max_queued would then wait.
    bool push(std::string frame, std::size_t sent, Clock::time_point now);
    // The waiting bytes, front first, in at most `into.size()` pieces; the
    // number of pieces filled.
    std::size_t front(std::span<std::string_view> into) const;
    // The socket took `n` bytes from the front.
    void written(std::size_t n, Clock::time_point now);
    // When the front must have been written whole; only while not empty.
    Clock::time_point deadline() const { return front_since_ + limits_.stall; }
    bool overdue(Clock::time_point now) const { return !empty() && now >= deadline(); }
    // Forgets everything waiting (the connection is over).
    void clear();

private:
    struct Frame {
        std::string bytes;
        std::size_t sent = 0;
    };
    SendLimits limits_;
    std::deque<Frame> frames_;
    std::size_t bytes_ = 0;          // not yet written, in all
    Clock::time_point front_since_;  // when the front frame came to the front
};

}  // namespace dz
