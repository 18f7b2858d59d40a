#pragma once
// The one seam between the program and the operating system's console:
// console set-up, colour support and console control events (Ctrl-C,
// Ctrl-Break, closing the window on Windows; SIGINT and SIGTERM elsewhere).

#include <cstdio>
#include <functional>
#include <system_error>

namespace dz {

// Prepares the console: UTF-8 output and, where the console can, colour
// escape sequences. On POSIX also keeps SIGINT and SIGTERM for the control
// handler: call it on the main thread before any other thread starts.
void prepare_console();

// True when `stream` (stdout or stderr) is an interactive console that shows
// colour escape sequences.
bool supports_colour(std::FILE* stream);

// Installs the console control handler: `on_event` runs on a thread of its
// own for every control event, and the event's default action (ending the
// process at once) does not happen. Fails when the system refuses.
std::error_code install_console_control_handler(std::function<void()> on_event);

// Detaches `on_event`: once this returns it is not running and is never
// called again. Control events that come later (a second Ctrl-C while the
// program exits) are absorbed. Call it before destroying anything `on_event`
// reaches.
void remove_console_control_handler();

}  // namespace dz
