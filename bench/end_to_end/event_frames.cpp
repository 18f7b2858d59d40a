/*
 * Turns a run of numbered chat events into WebSocket text frames laid back to back, either in one
 * string or in a memfd. Both builders pass each event's JSON through one reused scratch string and
 * record the running total after each frame, so ends[i] is where frame i ends and frame i + 1
 * starts.
 */
#include "event_frames.hpp"

#include "failure.hpp"
#include "websocket_frames.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dz::e2e {
namespace {

void append_frame(std::string& out, std::string& scratch, const ChatEvents& events, char phase, std::uint64_t seq) {
    scratch.clear();
    events.append_event(scratch, phase, seq);
    append_text_frame(out, scratch);
}

}  // namespace

std::string_view EventFrames::frame(std::size_t i) const {
    // With ends {2100, 4205}, frame 1 starts at 2100 and is 2105 bytes long. i must be below
    // ends.size().
    const std::uint64_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
}

EventFrames build_frames(const ChatEvents& events, char phase, std::size_t count) {
    EventFrames frames;
    std::string scratch;
    frames.ends.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        append_frame(frames.bytes, scratch, events, phase, i);
        frames.ends.push_back(frames.bytes.size());
    }
    return frames;
}

EventFrameFile build_frame_file(const ChatEvents& events, char phase, std::size_t count) {
    EventFrameFile frames{Fd(::memfd_create("end_to_end_bench_frames", MFD_CLOEXEC)), {}};
    if (!frames.file.valid()) throw Failure(std::string("memfd_create: ") + std::strerror(errno));
    frames.ends.reserve(count);
    // Written in blocks of a few MB, so that the frames are held once, in the file.
    std::string block, scratch;
    std::uint64_t written = 0;
    auto flush = [&] {
        std::string_view left = block;
        while (!left.empty()) {
            // One write may take only part of the block, so the loop goes on with what is left.
            const ssize_t n = ::write(frames.file.get(), left.data(), left.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure(std::string("writing the event frames: ") + std::strerror(errno));
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        written += block.size();
        block.clear();
    };
    for (std::size_t i = 0; i < count; ++i) {
        append_frame(block, scratch, events, phase, i);
        // The block holds only what is not yet in the file, so the bytes already written are
        // added.
        frames.ends.push_back(written + block.size());
        if (block.size() >= (4u << 20)) flush();
    }
    // Writes the last, partly filled block; an empty one writes nothing.
    flush();
    return frames;
}

}  // namespace dz::e2e
