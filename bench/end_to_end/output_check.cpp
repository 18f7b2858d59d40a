/*
 * Compares the program's output with the expected text as it streams in, holding the lines of just
 * one event at a time. Chunks may split or join lines and events anywhere; feed carries the
 * position within the current event from call to call and moves on when its text is used up. The
 * first mismatch or surplus byte is recorded as the fault and ends the comparison for good, though
 * line feeds are still counted, so done() alone does not mean the output was right.
 */
#include "output_check.hpp"

#include <algorithm>
#include <cstring>

namespace dz::e2e {
namespace {

// At most `limit` bytes of `text`, for a message.
std::string shown(std::string_view text, std::size_t limit = 300) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + "...";
}

// The line of `text` that holds position `at`, without its line feed.
std::string_view line_at(std::string_view text, std::size_t at) {
    // Position 0 is special because at - 1 would wrap round and search from the end. A line feed
    // belongs to the line it ends: in "ab\ncd", positions 0 to 2 give "ab" and 3 gives "cd".
    const std::size_t begin = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    return text.substr(begin, end - begin);
}

}  // namespace

OutputCheck::OutputCheck(const ChatEvents& events, char phase, std::size_t count, std::uint64_t chats_before)
    : events_(events), phase_(phase), count_(count), chats_before_(chats_before) {
    arrivals_.reserve(count);
    start_event();
}

void OutputCheck::start_event() {
    expected_.clear();
    matched_ = 0;
    if (event_ < count_) events_.append_lines(expected_, phase_, event_, chats_before_ + event_ + 1);
}

void OutputCheck::feed(std::string_view bytes, Clock::time_point now) {
    lines_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    while (fault_.empty() && !bytes.empty()) {
        // Must come before the comparison: past the last event expected_ is empty, so there is
        // nothing to compare with.
        if (event_ >= count_) {
            fault_ = "more output than the " + std::to_string(LINES_PER_EVENT * count_) + " lines expected: " +
                     shown(line_at(bytes, 0));
            return;
        }
        // With 100 bytes expected, chunks of 60 and 60 match 60, then 40, and the last 20 are
        // compared with the next event.
        const std::size_t n = std::min(bytes.size(), expected_.size() - matched_);
        if (std::memcmp(bytes.data(), expected_.data() + matched_, n) != 0) {
            note_fault(bytes);
            return;
        }
        matched_ += n;
        bytes.remove_prefix(n);
        if (matched_ == expected_.size()) {
            arrivals_.push_back(now);
            ++event_;
            start_event();
        }
    }
}

void OutputCheck::note_fault(std::string_view rest) {
    // The received line is what matched of it so far plus what follows.
    std::size_t differs = matched_;
    std::size_t i = 0;
    while (i < rest.size() && differs < expected_.size() && rest[i] == expected_[differs]) ++i, ++differs;
    const std::size_t line_start = differs == 0 ? 0 : expected_.rfind('\n', differs - 1) + 1;
    const std::size_t line_number = static_cast<std::size_t>(std::count(expected_.begin(), expected_.begin() +
                                                                         static_cast<long>(line_start), '\n'));
    std::string received = expected_.substr(line_start, differs - line_start);
    const std::string_view after = rest.substr(i);
    // The received line stops at the end of this chunk if its line feed has not arrived yet.
    received += after.substr(0, std::min(after.find('\n'), after.size()));
    fault_ = "wrong line " + std::to_string(line_number + 1) + " of " + std::to_string(LINES_PER_EVENT) +
             " for event " + sequence_label(phase_, event_) + " (line " +
             std::to_string(LINES_PER_EVENT * event_ + line_number + 1) +
             " of the phase)\n  expected: " + shown(line_at(expected_, differs)) + "\n  received: " + shown(received);
}

}  // namespace dz::e2e
