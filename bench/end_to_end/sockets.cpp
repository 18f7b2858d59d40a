/*
 * Wraps the socket calls the benchmark needs: making a local socket, accepting, waiting and
 * writing. Setup errors are thrown as Failure, while waiting and writing report by their return
 * value. Waits are cut into short slices so that callers can look at a deadline or a stop flag in
 * between; accept_pending sets the send timeout that write_all depends on for this.
 */
#include "sockets.hpp"

#include "failure.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dz::e2e {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far before taking the new one. Without the self-check,
        // moving an object to itself would close its own descriptor.
        reset();
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() { reset(); }

int Fd::release() {
    // The caller now owns the descriptor and has to close it.
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Fd bind_local(std::uint16_t port, bool listen) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) throw Failure(std::string("cannot make a socket: ") + std::strerror(errno));
    // Lets a new run listen while the last run's connections linger in
    // TIME_WAIT; a port someone listens on stays taken.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(fd.get(), 8) != 0)) {
        // Copied first, because building the message may change errno.
        const int error = errno;
        throw Failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(error) +
                      (error == EADDRINUSE ? " (the port is taken: stop what listens there and run again)" : ""));
    }
    return fd;
}

// Asks the system, which is how the port chosen for a request of port 0 becomes known.
std::uint16_t local_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool wait_readable(int fd, Clock::time_point deadline, std::chrono::milliseconds slice) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With the default slice, 5 s left gives 100 ms and 30 ms left gives 30. A deadline already
    // past gives 0, which looks without waiting.
    const int timeout = static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), slice).count());
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeout);
    // An interrupted poll counts as nothing received, so callers call again in a loop.
    return n > 0;
}

Fd accept_pending(int listener) {
    Fd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.valid()) {
        int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // 200000 microseconds: a send blocked that long fails with EAGAIN instead of waiting on.
        timeval slice{0, 200000};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    }
    return fd;
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline, const std::atomic<bool>* abort) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the benchmark. send may take only part of the bytes, hence the loop.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Looked at when a send made no progress; while bytes keep moving, the loop goes on.
            if (Clock::now() >= deadline || (abort && *abort)) return false;
            continue;
        }
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace dz::e2e
