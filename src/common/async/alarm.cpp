#include "common/async/alarm.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace dz {

namespace asio = boost::asio;

void Alarm::ring_by(time_point when) {
    if (when >= when_) return;
    when_ = when;
    timer_.cancel();  // the timer task sets the timer again, for the earlier time
}

asio::awaitable<void> Alarm::run() {
    for (;;) {
        timer_.expires_at(when_);
        // A new time cancels the wait (and it starts again with that time);
        // the owner's cancellation ends the task at the next co_await.
        co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
        if (std::chrono::steady_clock::now() >= when_) {
            when_ = time_point::max();
            if (on_ring_) on_ring_();
            bell_.notify();
        }
    }
}

}  // namespace dz
