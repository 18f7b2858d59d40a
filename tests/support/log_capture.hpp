#pragma once
// Captures everything the program logs while a test runs.

#include "common/log.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace dz::testing {

class LogCapture {
public:
    LogCapture() {
        set_log_sink([this](std::string_view text) {
            {
                std::lock_guard lock(mutex_);
                texts_.emplace_back(text);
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
        std::string all;
        for (const auto& t : texts()) all += t;
        return all;
    }
    // True once a text containing `needle` was written (waits up to `timeout`).
    bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& t : texts_)
                if (t.find(needle) != std::string::npos) return true;
            return false;
        });
    }
    bool contains(const std::string& needle) const { return raw().find(needle) != std::string::npos; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> texts_;
};

}  // namespace dz::testing
