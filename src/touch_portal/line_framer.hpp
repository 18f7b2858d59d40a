#pragma once
// Splits the byte stream from Touch Portal into lines: every message is one
// line of JSON ended by a line feed, and a TCP read may hold several lines or
// part of one.

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

class LineFramer {
public:
    // Longest line kept; a longer one is dropped whole.
    static constexpr std::size_t MAX_LINE = 1024 * 1024;

    // Takes the bytes of one read. Calls on_line(std::string_view) for every
    // complete non-empty line, in order, without its line feed or a trailing
    // carriage return; calls on_overflow() once for each line dropped for
    // being longer than MAX_LINE. Splits on the byte 0x0A before any decoding.
    template <class OnLine, class OnOverflow>
    void feed(std::string_view bytes, OnLine&& on_line, OnOverflow&& on_overflow) {
        while (!bytes.empty()) {
            std::size_t lf = bytes.find('\n');
            std::string_view part = bytes.substr(0, lf);
            if (!discarding_) {
                if (buffer_.size() + part.size() > MAX_LINE) {
                    buffer_.clear();
                    buffer_.shrink_to_fit();
                    discarding_ = true;
                    on_overflow();
                } else {
                    buffer_.append(part);
                }
            }
            if (lf == std::string_view::npos) return;
            bytes.remove_prefix(lf + 1);
            if (discarding_) {
                discarding_ = false;
                continue;
            }
            std::string_view line = buffer_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty()) on_line(line);
            buffer_.clear();
        }
    }

    // The end of the stream: a last line that never got its line feed is
    // still a line (unless it was being dropped for its length).
    template <class OnLine>
    void finish(OnLine&& on_line) {
        if (!discarding_) {
            std::string_view line = buffer_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty()) on_line(line);
        }
        buffer_.clear();
        discarding_ = false;
    }

    // Bytes of the incomplete line waiting for its line feed.
    std::size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool discarding_ = false;
};

}  // namespace dz
