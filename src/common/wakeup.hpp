#pragma once
// A wake-up call between tasks on one event loop: one task waits, others
// notify. A notification given while nobody waits is kept, as one, so the
// next wait completes at once. Notifying costs no system call: it only queues
// the waiter on the loop. Use on the runtime's thread only.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace dz {

class Wakeup {
public:
    explicit Wakeup(const boost::asio::any_io_executor& ex) : channel_(ex, 1) {}

    void notify() { channel_.try_send(boost::system::error_code{}); }

    // Completes after a notification (at once if one is kept).
    boost::asio::awaitable<void> wait() {
        co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    // Ends a wait in progress and every later one at once; for tearing down.
    void close() {
        channel_.cancel();
        channel_.close();
    }

private:
    boost::asio::experimental::channel<void(boost::system::error_code)> channel_;
};

}  // namespace dz
