/*
 * Plays the Touch Portal end of a loopback connection. pair() has to run first, because it fills
 * connection_, and read() then drains the program's output from that socket. Bytes that arrive
 * behind the pair line are parked in early_, which read() empties before it touches the socket
 * again, so the stream stays complete and in order.
 */
#include "touch_portal_side.hpp"

#include "failure.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dz::e2e {

std::string pairing_reply(std::uint16_t ws_port, std::uint16_t http_port) {
    // The j delimiter is needed because the text contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    return R"j({"type":"info","status":"paired","settings":[{"Address":"127.0.0.1"},{"Websocket Port":")j" +
           std::to_string(ws_port) + R"j("},{"Websocket Endpoint":"/"},{"HTTP Port":")j" + std::to_string(http_port) +
           R"j("},{"Ignored Chat Users (comma separated)":""},{"Reconnect Delay (seconds)":"1"}]})j" + "\n";
}

TouchPortalSide::TouchPortalSide() : listener_(bind_local(MOCK_TOUCH_PORTAL_PORT, true)) {}

void TouchPortalSide::pair(const std::string& reply, Clock::time_point deadline, const WaitCheck& check) {
    while (!connection_.valid()) {
        if (Clock::now() >= deadline) throw Failure("the program did not connect to port 12150");
        check();
        if (wait_readable(listener_.get(), deadline)) connection_ = accept_pending(listener_.get());
    }
    std::string received;
    char chunk[4096];
    std::size_t end;
    // read() can return 0 after a quiet slice; the loop then rechecks the deadline and the
    // program's state.
    while ((end = received.find('\n')) == std::string::npos) {
        if (Clock::now() >= deadline)
            throw Failure("no pair message from the program (received: \"" + received + "\")");
        check();
        received.append(chunk, read(chunk, sizeof chunk, deadline));
    }
    std::string_view line(received.data(), end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line != PAIR_LINE)
        throw Failure("unexpected pair message: " + std::string(line) + "\n  expected: " + std::string(PAIR_LINE));
    // With "...}\nabc" this keeps "abc"; when the newline came last, end + 1 equals the size and
    // substr gives an empty string.
    early_ = received.substr(end + 1);
    if (!write_all(connection_.get(), reply, deadline)) throw Failure("cannot send the pairing reply");
}

std::size_t TouchPortalSide::read(char* buffer, std::size_t size, Clock::time_point deadline,
                                  std::chrono::milliseconds slice) {
    if (!early_.empty()) {
        const std::size_t n = std::min(size, early_.size());
        std::memcpy(buffer, early_.data(), n);
        early_.erase(0, n);
        return n;
    }
    if (!wait_readable(connection_.get(), deadline, slice)) return 0;
    ssize_t n;
    do n = ::recv(connection_.get(), buffer, size, 0);
    while (n < 0 && errno == EINTR);
    // An orderly shutdown is thrown, so that a return of 0 keeps meaning that nothing came.
    if (n == 0) throw Failure("the program closed its Touch Portal connection");
    if (n < 0) throw Failure(std::string("reading from the program failed: ") + std::strerror(errno));
    return static_cast<std::size_t>(n);
}

}  // namespace dz::e2e
