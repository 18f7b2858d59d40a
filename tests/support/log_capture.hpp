#pragma once
// Captures everything the program logs while a test runs.

#include "common/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace dz::testing {

// Console lines handed back by the code that decides, written as the
// program writes them, one capture entry each.
inline void write_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) log(line);
}

// How often `needle` occurs in `haystack` (occurrences do not overlap).
inline std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

class LogCapture {
public:
    LogCapture() {
        set_log_sink([this](std::string_view text) {
            {
                std::lock_guard lock(mutex_);
                texts_.emplace_back(text);
                raw_ += text;
            }
            changed_.notify_all();
        });
    }
    ~LogCapture() { set_log_sink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each text exactly as it would have been written.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // All texts joined: the raw bytes of standard output.
    std::string raw() const {
        std::lock_guard lock(mutex_);
        return raw_;
    }
    // Each message written in line form, without "[Vadu-SB]: " and the line
    // feed; a text of another form fails the test.
    std::vector<std::string> lines() const {
        const std::string prefix = std::string(LOG_PREFIX) + ": ";
        std::vector<std::string> out;
        for (const std::string& text : texts()) {
            if (!text.starts_with(prefix) || !text.ends_with('\n')) {
                ADD_FAILURE() << "not a log line: " << text;
                out.push_back(text);
                continue;
            }
            out.push_back(text.substr(prefix.size(), text.size() - prefix.size() - 1));
        }
        return out;
    }
    bool contains(const std::string& needle) const { return raw().find(needle) != std::string::npos; }
    std::size_t count(const std::string& needle) const { return occurrences(raw(), needle); }
    // Waits until `needle` was written at least `times` times.
    bool wait_for(const std::string& needle, std::size_t times = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return occurrences(raw_, needle) >= times; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> texts_;
    std::string raw_;
};

}  // namespace dz::testing
