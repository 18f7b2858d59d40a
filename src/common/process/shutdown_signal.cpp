/*
 * Receives one permit; as_tuple returns a channel error as a value, dropped here, not thrown.
 */
#include "common/process/shutdown_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace dz {

boost::asio::awaitable<void> ShutdownSignal::wait() {
    co_await permit_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace dz
