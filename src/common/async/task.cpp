/*
 * Sorts a stored exception by rethrowing it and letting the catch clauses pick its type; a null
 * pointer must not be passed, as rethrowing it is undefined.
 */
#include "common/async/task.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>

namespace dz {

std::string exception_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::asio::multiple_exceptions& e) {
        // Caught ahead of std::exception, its base, which would otherwise take it; only the first
        // of the joined failures is reported.
        return exception_text(e.first_exception());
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
    } catch (const boost::asio::multiple_exceptions& e) {
        // Two branches awaited together, both cancelled.
        return is_cancellation(e.first_exception());
    } catch (...) {
        return false;
    }
}

}  // namespace dz
