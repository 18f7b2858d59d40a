/*
 * Reads what a file has gained since the last poll and splits it into console lines. The byte
 * offset and the unfinished line are kept between calls, so a line written in two parts comes out
 * once, whole.
 */
#include "fake_touch_portal/log_tail.hpp"

#include <algorithm>
#include <array>
#include <fstream>

namespace dz::standin {

std::vector<std::string> ConsoleLines::feed(std::string_view bytes) {
    std::vector<std::string> done;
    for (char c : bytes) {
        if (c == '\n') {
            done.push_back(std::move(pending_));
            pending_.clear();
        } else if (c == '\r') {
            pending_.clear();
        } else {
            pending_ += c;
        }
    }
    return done;
}

std::vector<std::string> LogTail::poll() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto end = static_cast<std::uint64_t>(in.tellg());
    if (end < offset_) {  // the file was started afresh
        offset_ = 0;
        // The unfinished line belongs to the old content and would otherwise be joined to the new
        // first line.
        lines_ = ConsoleLines{};
    }
    if (end == offset_) return {};
    in.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> out;
    std::array<char, 16384> chunk{};
    while (offset_ < end && in) {
        // Reads no further than the size taken above; bytes appended meanwhile wait for the next
        // poll.
        const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), end - offset_));
        in.read(chunk.data(), want);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        offset_ += static_cast<std::uint64_t>(got);
        for (auto& line : lines_.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got))))
            out.push_back(std::move(line));
    }
    return out;
}

}  // namespace dz::standin
