#pragma once
// The whole bridge in-process, as the program runs it: the Touch Portal link
// on 127.0.0.1:<port> and, once it has paired, the Streamer.bot link, on one
// event loop run by a thread of its own.

#include "bridge/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dz::testing {

class Bridge {
public:
    Bridge(std::uint16_t touch_portal_port, LinkTiming timing,
           std::chrono::milliseconds grace = TOUCH_PORTAL_DONE_GRACE) {
        asio::co_spawn(io_, run_bridge(std::to_string(touch_portal_port), timing, grace),
                       [this](std::exception_ptr error, BridgeEnd how) {
                           {
                               std::lock_guard lock(mutex_);
                               failed_ = error != nullptr;
                               end_ = how;
                               ended_ = true;
                           }
                           changed_.notify_all();
                       });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Bridge() {
        io_.stop();
        thread_.join();
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // How the bridge ended, once it has within `timeout`; none otherwise (or
    // when it ended with an exception).
    std::optional<BridgeEnd> wait_end(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return ended_; }) || failed_) return std::nullopt;
        return end_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool ended_ = false;   // under mutex_
    bool failed_ = false;  // under mutex_
    BridgeEnd end_ = BridgeEnd::touch_portal_left;  // under mutex_
    asio::io_context io_;
    std::thread thread_;
};

}  // namespace dz::testing
