#include "common/async/task.hpp"

#include "common/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <utility>

namespace dz {

std::string exception_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

bool is_cancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

void spawn_task(const boost::asio::any_io_executor& ex, boost::asio::awaitable<void> task, std::string name,
                std::function<void()> on_failure) {
    boost::asio::co_spawn(ex, std::move(task),
                          [name = std::move(name), on_failure = std::move(on_failure)](std::exception_ptr error) {
                              if (!error) return;
                              log(name + " stopped: " + exception_text(error) + " ⚠️");
                              if (on_failure) on_failure();
                          });
}

}  // namespace dz
