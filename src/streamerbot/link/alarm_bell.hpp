#pragma once
// Rings a doorbell at a set time: for a message loop that waits on its
// doorbell and must also act when a deadline passes. Setting a new time
// replaces the old one; a ring may come for a time that no longer matters, so
// the loop checks its own deadlines when woken. Use on the loop's thread only.

#include "common/wakeup.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>

namespace dz {

class AlarmBell {
public:
    // Starts the bell's timer task on `ex`; `doorbell` must outlive the bell.
    AlarmBell(const boost::asio::any_io_executor& ex, Wakeup& doorbell);
    // Stops the timer task; no ring after this.
    ~AlarmBell();
    AlarmBell(const AlarmBell&) = delete;
    AlarmBell& operator=(const AlarmBell&) = delete;

    // Rings the doorbell once at `when` (at once if it has passed).
    void ring_at(std::chrono::steady_clock::time_point when);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace dz
