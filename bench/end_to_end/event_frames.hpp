#pragma once
// The frames of one phase's events, built before the phase starts: in memory
// for sending one by one, or in an in-memory file for sendfile, which hands
// them to the socket without copying each byte from user memory first, and
// so leaves more of the machine to the program during the throughput phase.

#include "chat_events.hpp"
#include "sockets.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz::e2e {

struct EventFrames {
    std::string bytes;                // the frames back to back
    std::vector<std::uint64_t> ends;  // frame i ends at ends[i]

    std::string_view frame(std::size_t i) const;
};
EventFrames build_frames(const ChatEvents& events, char phase, std::size_t count);

struct EventFrameFile {
    Fd file;                          // a memfd holding the frames back to back
    std::vector<std::uint64_t> ends;  // frame i ends at ends[i]
};
// Throws Failure when the memory file cannot be made or written.
EventFrameFile build_frame_file(const ChatEvents& events, char phase, std::size_t count);

}  // namespace dz::e2e
