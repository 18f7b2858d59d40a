#pragma once
// An event loop run from a test's own thread one operation at a time: the
// raw servers start an operation, then run the loop until it completes or
// its timeout passes, so that every call of theirs waits at most its timeout.

#include <boost/asio/io_context.hpp>

#include <chrono>

namespace dz::testing {

class StepLoop {
public:
    boost::asio::io_context& io() { return io_; }

    // Runs the loop until the operation started completes; false on timeout.
    bool run(std::chrono::milliseconds timeout) {
        io_.restart();
        io_.run_for(timeout);
        return io_.stopped();
    }
    // Runs the operation started on `object` (a socket, an acceptor) to its
    // end; on timeout cancels it (the object stays usable) and says false.
    template <class Cancellable>
    bool finish(Cancellable& object, std::chrono::milliseconds timeout) {
        if (run(timeout)) return true;
        object.cancel();
        run(std::chrono::seconds(1));
        return false;
    }

private:
    boost::asio::io_context io_;
};

}  // namespace dz::testing
