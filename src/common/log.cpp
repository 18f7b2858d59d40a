#include "common/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace dz {
namespace {

std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

LogSink& sink() {
    static LogSink s;
    return s;
}

// A line written by log_inline is still open (no line feed yet).
bool inline_open = false;

void write(std::string_view before, std::string_view message, std::string_view after) {
    const bool opens_line = before == "\r";
    std::string text;
    text.reserve(before.size() + LOG_PREFIX.size() + 2 + message.size() + after.size());
    text += before;
    text += LOG_PREFIX;
    text += ": ";
    text += message;
    text += after;
    std::lock_guard lock(log_mutex());
    // A whole line written while a countdown's line is open starts below it.
    if (!opens_line && inline_open) text.insert(0, 1, '\n');
    inline_open = opens_line ? !text.ends_with('\n') : false;
    if (sink()) {
        sink()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void log(std::string_view message) { write("", message, "\n"); }

void log_lines(std::string_view first, std::string_view second) {
    std::string after;
    after.reserve(1 + LOG_PREFIX.size() + 2 + second.size() + 1);
    after += '\n';
    after += LOG_PREFIX;
    after += ": ";
    after += second;
    after += '\n';
    write("", first, after);
}

void log_lines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string after;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        after += '\n';
        after += LOG_PREFIX;
        after += ": ";
        after += lines[i];
    }
    after += '\n';
    write("", lines.front(), after);
}

void log_inline(std::string_view message) { write("\r", message, ""); }

void set_log_sink(LogSink s) {
    std::lock_guard lock(log_mutex());
    sink() = std::move(s);
    inline_open = false;  // a new sink starts with no line open
}

}  // namespace dz
