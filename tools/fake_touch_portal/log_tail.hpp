#pragma once
// Follows a growing text file, such as the console output of a program that
// runs beside the stand-in, and hands out the lines written since last time.
// A carriage return starts the line over, as it does on a console: a
// countdown that redraws one line shows as its latest text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz::standin {

// Turns bytes into console lines. Knows nothing about files, so it can be fed
// from anywhere.
class ConsoleLines {
public:
    // Takes the next bytes; returns the lines they completed, in order, each as
    // the text after its last carriage return (without the line feed).
    std::vector<std::string> feed(std::string_view bytes);
    // What the console shows on its last, unfinished line (may be empty).
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
};

class LogTail {
public:
    explicit LogTail(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // Reads what was appended since the last call. A file that does not exist
    // (yet) gives nothing; a file that shrank is read again from its start.
    std::vector<std::string> poll();
    const std::string& pending() const { return lines_.pending(); }

private:
    std::string path_;
    std::uint64_t offset_ = 0;
    ConsoleLines lines_;
};

}  // namespace dz::standin
