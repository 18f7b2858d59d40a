#pragma once
// The console log: the only way the program writes to standard output.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr std::string_view LOG_PREFIX = "[Vadu-SB]";

// Writes "[Vadu-SB]: " + message + "\n" in one locked write, then flushes so
// that a pipe or a file sees each line as it is written.
void log(std::string_view message);

// Two lines, as log(first) then log(second) write them, in one write: the
// two lines of a button press, on its way to Streamer.bot.
void log_lines(std::string_view first, std::string_view second);
// Each of `lines`, as log() writes it, all in one write (nothing for none).
void log_lines(const std::vector<std::string>& lines);

// Writes "\r[Vadu-SB]: " + message with no line feed of its own, and flushes:
// the next inline message overwrites it on a console.
void log_inline(std::string_view message);

// Where log output goes: standard output unless a test installs its own sink,
// which receives each complete text exactly as it would be written. Pass an
// empty function to go back to standard output.
using LogSink = std::function<void(std::string_view text)>;
void set_log_sink(LogSink sink);

}  // namespace dz
