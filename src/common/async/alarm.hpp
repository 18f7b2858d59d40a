#pragma once
// The one timer of a task that waits on a wake-up call: rings it when the
// earliest time asked for has come. The owner runs run() as a child task
// beside the task that waits; it ends when that child is cancelled, so the
// alarm and the wake-up call it rings are owned by the same frame and no ring
// can outlive them.
//
// Asking for a time later than the one set changes nothing: the timer is not
// touched on the hot path, where the times asked for only move later (the
// keep-alive). A ring may therefore come for a time that no longer matters;
// the waiting task checks its own times when woken. Use on the loop's thread.

#include "common/async/wakeup.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <utility>

namespace dz {

class Alarm {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // `on_ring`, if any, is called before each ring (tests throw from it).
    Alarm(const boost::asio::any_io_executor& ex, Wakeup& bell, std::function<void()> on_ring = {})
        : timer_(ex), bell_(bell), on_ring_(std::move(on_ring)) {}
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

    // Rings the bell at `when` at the latest (at once if it has passed).
    void ring_by(time_point when);

    // The timer task: waits for the time set and rings; runs until cancelled.
    boost::asio::awaitable<void> run();

private:
    boost::asio::steady_timer timer_;
    Wakeup& bell_;
    std::function<void()> on_ring_;
    time_point when_ = time_point::max();  // the time set; max: none
};

}  // namespace dz
