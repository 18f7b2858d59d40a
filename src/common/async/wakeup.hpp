#pragma once
// A wake-up call between tasks on one event loop: one task waits, others
// notify. A notification given while nobody waits is kept, as one, so the
// next wait returns at once, without suspending. Notifying costs no system
// call. Use on the runtime's thread only.
//
// notify() queues the waiting task on the loop: it runs after the notifier
// has gone on to its own next wait. notify_now() runs the waiting task right
// away, inside the call, until it waits again: the hand-off on the hot path
// (bytes read, lines to write) then costs no turn of the loop, and no poll of
// the system between reading an event and writing its lines.
//
// The rules, checked:
// - One task waits at a time: a second waiter is a bug (std::logic_error).
// - A task resumed by notify_now() never calls notify_now() itself before it
//   waits again: inline hand-offs are one step deep, so the notifier's own
//   state (up the stack) cannot be changed under it by a chain of tasks.
//   Debug builds abort with a message when this is broken.
// - A wait is cancellable (its task ends with operation_aborted), so a
//   waiting task can be a child of a parallel group.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <optional>

namespace dz {

class Wakeup {
public:
    explicit Wakeup(const boost::asio::any_io_executor& ex);
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // The waiting task runs later, on the loop; kept when none waits.
    void notify();
    // The waiting task runs now, until it waits again; kept when none waits.
    void notify_now();

    // Completes after a notification (at once if one is kept). Throws
    // operation_aborted when the waiting task is cancelled, and
    // std::logic_error when another task already waits.
    boost::asio::awaitable<void> wait();

    // Ends a wait in progress and every later one at once; for tearing down.
    void close();

    struct Registry;

private:
    friend struct Registry;
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
    // The waiting task's handler, taken out (none when nobody waits).
    std::optional<Handler> take_waiter();

    boost::asio::any_io_executor executor_;
    std::optional<Handler> waiter_;
    boost::asio::cancellation_slot slot_;  // the waiting task's, while it waits
    bool kept_ = false;
    bool closed_ = false;
    // The runtime's list of wake-up calls: a task still waiting when the
    // runtime is destroyed is destroyed with it, as for any other wait.
    std::shared_ptr<Registry> registry_;
};

}  // namespace dz
