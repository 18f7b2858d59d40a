#pragma once
// Plain blocking TCP sockets on 127.0.0.1, with every wait bounded by a deadline.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dz::e2e {

using Clock = std::chrono::steady_clock;

// A file descriptor, closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// A socket bound to 127.0.0.1:`port` (0: any free port); listening unless
// `listen` is false, in which case connections to it are refused. Throws
// Failure, naming the port, when the port is taken.
Fd bind_local(std::uint16_t port, bool listen);
std::uint16_t local_port(int fd);

// Waits until `fd` can be read (or accepted from), for at most `slice` and
// never past `deadline`; false when nothing came in that time.
bool wait_readable(int fd, Clock::time_point deadline,
                   std::chrono::milliseconds slice = std::chrono::milliseconds(100));

// Accepts one connection; invalid when none is pending. Small writes go out at
// once (TCP_NODELAY), and a blocked write returns every 200 ms so that
// writers can watch their deadline.
Fd accept_pending(int listener);

// Writes all of `bytes`; false when the connection failed, `deadline` passed
// or `abort` was set.
bool write_all(int fd, std::string_view bytes, Clock::time_point deadline,
               const std::atomic<bool>* abort = nullptr);

}  // namespace dz::e2e
