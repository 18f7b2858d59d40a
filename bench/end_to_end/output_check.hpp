#pragma once
// Follows the bytes the program writes to Touch Portal against the lines
// expected for a run of events, byte for byte and in order, and notes when
// each event's last line arrived.

#include "chat_events.hpp"
#include "sockets.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz::e2e {

class OutputCheck {
public:
    // Expects the lines of events 0 .. count-1 of `phase`, nothing else;
    // the program mirrored `chats_before` chat messages before them.
    OutputCheck(const ChatEvents& events, char phase, std::size_t count, std::uint64_t chats_before);

    // Takes the next bytes received, read at `now`.
    void feed(std::string_view bytes, Clock::time_point now);

    // Line feeds received so far.
    std::size_t lines() const { return lines_; }
    std::size_t expected_lines() const { return LINES_PER_EVENT * count_; }
    // All the lines expected have arrived.
    bool done() const { return lines_ >= LINES_PER_EVENT * count_; }
    // Empty while everything received was as expected; else the first fault.
    const std::string& fault() const { return fault_; }
    // When the last line of each event arrived (while there is no fault).
    const std::vector<Clock::time_point>& arrivals() const { return arrivals_; }

private:
    void start_event();
    void note_fault(std::string_view rest);

    const ChatEvents& events_;
    char phase_;
    std::size_t count_;
    std::uint64_t chats_before_;
    std::size_t lines_ = 0;
    std::size_t event_ = 0;        // the event whose lines come next
    std::string expected_;         // its lines
    std::size_t matched_ = 0;      // bytes of them received so far
    std::string fault_;
    std::vector<Clock::time_point> arrivals_;
};

}  // namespace dz::e2e
