#include "streamerbot/connection/send_queue.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dz {

void append_client_frame(std::string& out, std::uint8_t opcode, std::string_view payload, std::uint32_t key) {
    const std::uint64_t n = payload.size();
    unsigned char head[2 + 8 + 4];
    std::size_t h = 0;
    head[h++] = static_cast<unsigned char>(0x80 | (opcode & 0x0F));
    if (n < 126) {
        head[h++] = static_cast<unsigned char>(0x80 | n);
    } else if (n <= 0xFFFF) {
        head[h++] = 0x80 | 126;
        head[h++] = static_cast<unsigned char>(n >> 8);
        head[h++] = static_cast<unsigned char>(n);
    } else {
        head[h++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8) head[h++] = static_cast<unsigned char>(n >> shift);
    }
    const unsigned char mask[4] = {static_cast<unsigned char>(key >> 24), static_cast<unsigned char>(key >> 16),
                                   static_cast<unsigned char>(key >> 8), static_cast<unsigned char>(key)};
    std::memcpy(head + h, mask, 4);
    h += 4;
    out.append(reinterpret_cast<const char*>(head), h);

    // Masked eight bytes at a time: the key repeats every four bytes, so two
    // copies of it cover a word, whatever the machine's byte order.
    const std::size_t start = out.size();
    out.resize(start + payload.size());
    char* to = out.data() + start;
    const char* from = payload.data();
    unsigned char mask8[8];
    std::memcpy(mask8, mask, 4);
    std::memcpy(mask8 + 4, mask, 4);
    std::uint64_t word_mask = 0;
    std::memcpy(&word_mask, mask8, 8);
    std::size_t i = 0;
    for (; i + 8 <= payload.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, from + i, 8);
        word ^= word_mask;
        std::memcpy(to + i, &word, 8);
    }
    for (; i < payload.size(); ++i) to[i] = static_cast<char>(static_cast<unsigned char>(from[i]) ^ mask[i % 4]);
}

bool SendQueue::push(std::string frame, std::size_t sent, Clock::time_point now) {
    const std::size_t rest = frame.size() - sent;
    if (rest == 0) return true;
    if (bytes_ + rest > limits_.max_queued) return false;
    if (frames_.empty()) front_since_ = now;
    frames_.push_back({std::move(frame), sent});
    bytes_ += rest;
    return true;
}

std::size_t SendQueue::front(std::span<std::string_view> into) const {
    std::size_t filled = 0;
    for (const Frame& f : frames_) {
        if (filled == into.size()) break;
        into[filled++] = std::string_view(f.bytes).substr(f.sent);
    }
    return filled;
}

void SendQueue::written(std::size_t n, Clock::time_point now) {
    bool moved_on = false;
    while (n > 0 && !frames_.empty()) {
        Frame& f = frames_.front();
        const std::size_t take = std::min(n, f.bytes.size() - f.sent);
        f.sent += take;
        bytes_ -= take;
        n -= take;
        if (f.sent < f.bytes.size()) break;
        frames_.pop_front();
        moved_on = true;
    }
    // A frame written whole is progress: the next one has the whole bound.
    if (moved_on) front_since_ = now;
}

void SendQueue::clear() {
    frames_.clear();
    bytes_ = 0;
}

}  // namespace dz
