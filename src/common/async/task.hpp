#pragma once
// Starting the program's long-lived tasks, with one error policy: I/O
// reports failures as error codes, so an exception that escapes a task is a
// bug. It is never swallowed: its text goes to the console, and the owner
// decides what follows (the Streamer.bot link starts over, the Touch Portal
// link ends as when Touch Portal leaves).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <string>

namespace dz {

// The text of an exception: what() for a std::exception, else a fixed text.
std::string exception_text(const std::exception_ptr& error);

// True for the exception a cancelled task ends with (operation_aborted).
bool is_cancellation(const std::exception_ptr& error);

// Runs `task` on `ex` as a task of its own. When an exception escapes it,
// logs "<name> stopped: <text> ⚠️" and then calls `on_failure` (if set).
void spawn_task(const boost::asio::any_io_executor& ex, boost::asio::awaitable<void> task, std::string name,
                std::function<void()> on_failure = {});

}  // namespace dz
