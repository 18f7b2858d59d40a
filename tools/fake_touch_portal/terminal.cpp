/*
 * Switches standard input to unbuffered keys, polls it with a timeout and records stop signals in
 * one atomic flag. On POSIX a caught signal ends a waiting read early with an empty result, so the
 * caller has to check stop_signal() between reads. The Windows branch reads no keys.
 */
#include "fake_touch_portal/terminal.hpp"

#include <atomic>
#include <csignal>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace dz::standin {
namespace {

std::atomic<int> stop_flag{0};

extern "C" void on_stop_signal(int sig) { stop_flag.store(sig); }

}  // namespace

int stop_signal() { return stop_flag.load(); }

#ifndef _WIN32

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

TerminalSize terminal_size() {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
    return {};
}

struct KeyReader::Saved {
    termios settings{};
};

KeyReader::KeyReader() {
    termios settings{};
    // Fails for a pipe or file; saved_ then stays null, so the destructor restores nothing and
    // read() takes 0 bytes as the end.
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) return;
    saved_ = new Saved{settings};
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0, a read returns at once even without a key; the waiting is left to poll().
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

KeyReader::~KeyReader() {
    if (!saved_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
    delete saved_;
}

std::string KeyReader::read(std::chrono::milliseconds timeout) {
    if (ended_) {
        // poll() reports ended input as ready at once, so without this sleep a caller's loop would
        // spin.
        std::this_thread::sleep_for(timeout);
        return {};
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return {};
    char buffer[64];
    // Bytes beyond 64 wait for the next call.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 && !saved_) ended_ = true;  // end of a non-terminal input
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a waiting poll() returns at once
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

#else

bool is_terminal(int) { return false; }

TerminalSize terminal_size() { return {}; }

struct KeyReader::Saved {};

KeyReader::KeyReader() = default;
KeyReader::~KeyReader() = default;

std::string KeyReader::read(std::chrono::milliseconds timeout) {
    // Keeps the caller's loop at the same pace as with a quiet keyboard.
    std::this_thread::sleep_for(timeout);
    return {};
}

void catch_stop_signals() {
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
}

#endif

}  // namespace dz::standin
