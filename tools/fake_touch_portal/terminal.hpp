#pragma once
// The terminal under the stand-in Touch Portal's live view: whether a stream
// is a terminal, its size, keys read one at a time, and the stop signals
// (Ctrl-C, termination, hang-up) turned into a flag the view's loop checks.
// On Windows only the line-by-line view is offered: no keys, no size.

#include <chrono>
#include <cstddef>
#include <string>

namespace dz::standin {

// Standard input (0) or standard output (1) is a terminal.
bool is_terminal(int fd);

struct TerminalSize {
    std::size_t width = 80;
    std::size_t height = 24;
};
// The size of the terminal on standard output; 80 x 24 when unknown.
TerminalSize terminal_size();

// While it lives, standard input delivers keys one at a time without echo;
// Ctrl-C still interrupts. Restores the terminal's settings when destroyed.
class KeyReader {
public:
    KeyReader();
    ~KeyReader();
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // Waits up to `timeout` for keys; returns the bytes read (empty when none
    // came, or when standard input has ended).
    std::string read(std::chrono::milliseconds timeout);

private:
    struct Saved;
    Saved* saved_ = nullptr;
    bool ended_ = false;
};

// From now on SIGINT, SIGTERM and SIGHUP only set the stop flag.
void catch_stop_signals();
// The stop signal that came, or 0.
int stop_signal();

}  // namespace dz::standin
