#pragma once
// A one-shot notification from the console control handler to the main task:
// one waiter at a time; a signal given while nobody waits is kept as a single
// pending permit; further signals while one is pending are absorbed.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace dz {

class ShutdownSignal {
public:
    explicit ShutdownSignal(const boost::asio::any_io_executor& ex) : permit_(ex, 1) {}
    // Safe from any thread, including a console control handler's own.
    void signal() { permit_.try_send(boost::system::error_code{}); }
    // Completes when a signal is given (at once if one is pending).
    boost::asio::awaitable<void> wait();

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> permit_;
};

}  // namespace dz
