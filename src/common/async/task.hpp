#pragma once
// The program's one error policy for its tasks: I/O reports failures as
// error codes, so an exception that escapes a task is a bug. It is never
// swallowed: its text goes to the console, and the owner decides what
// follows (the Streamer.bot link starts over; the bridge ends as when Touch
// Portal leaves when one escapes the Touch Portal link).

#include <exception>
#include <string>

namespace dz {

// The text of an exception: what() for a std::exception, else a fixed text.
std::string exception_text(const std::exception_ptr& error);

// True for the exception a cancelled task ends with (operation_aborted, also
// when two branches awaited together both ended so).
bool is_cancellation(const std::exception_ptr& error);

}  // namespace dz
