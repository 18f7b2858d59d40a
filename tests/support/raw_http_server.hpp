#pragma once
// An HTTP server on 127.0.0.1 driven step by step from a test: it takes
// connections, reads requests as bytes and writes whatever bytes the test
// gives (interim replies, two replies to one request, a page that is not
// HTTP), or stays silent, or stops reading altogether. Every call waits at
// most its timeout; the calls are made from one thread.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "step_loop.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dz::testing {

class RawHttpServer {
public:
    RawHttpServer() : acceptor_(loop_.io(), {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {}

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // The next connection a client opens: its number (0, 1, ...); none when
    // no client comes within the timeout.
    std::optional<std::size_t> accept(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(loop_.io());
        bool done = false;
        acceptor_.async_accept(*socket, [&](boost::system::error_code ec) { done = !ec; });
        if (!loop_.finish(acceptor_, timeout) || !done) return std::nullopt;
        connections_.push_back({std::move(socket), std::make_unique<boost::asio::streambuf>()});
        return connections_.size() - 1;
    }

    // The next request on connection `c`, head and body (as long as its
    // Content-Length says), byte for byte; none when it does not come whole
    // within the timeout or the client closes first.
    std::optional<std::string> read_request(std::size_t c, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        Connection& conn = connections_.at(c);
        bool ok = false;
        std::size_t head_size = 0;
        boost::asio::async_read_until(*conn.socket, *conn.input, "\r\n\r\n",
                                      [&](boost::system::error_code ec, std::size_t n) {
                                          ok = !ec;
                                          head_size = n;
                                      });
        if (!loop_.finish(*conn.socket, timeout) || !ok) return std::nullopt;
        const std::string head = take(conn, head_size);
        std::size_t body = 0;
        const auto at = head.find("Content-Length: ");
        if (at != std::string::npos) body = std::stoul(head.substr(at + 16));
        if (conn.input->size() < body) {
            ok = false;
            boost::asio::async_read(*conn.socket, *conn.input, boost::asio::transfer_exactly(body - conn.input->size()),
                                    [&](boost::system::error_code ec, std::size_t) { ok = !ec; });
            if (!loop_.finish(*conn.socket, timeout) || !ok) return std::nullopt;
        }
        return head + take(conn, body);
    }

    bool send(std::size_t c, const std::string& bytes) {
        bool ok = false;
        boost::asio::async_write(*connections_.at(c).socket, boost::asio::buffer(bytes),
                                 [&](boost::system::error_code ec, std::size_t) { ok = !ec; });
        return loop_.run(std::chrono::seconds(5)) && ok;
    }

    // True once the client has closed connection `c` (what it sends
    // meanwhile is dropped); false when it is still open at the timeout.
    bool wait_closed(std::size_t c, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        Connection& conn = connections_.at(c);
        bool closed = false;
        std::function<void()> read_on;
        read_on = [&] {
            conn.input->consume(conn.input->size());
            boost::asio::async_read(*conn.socket, *conn.input, boost::asio::transfer_at_least(1),
                                    [&](boost::system::error_code ec, std::size_t) {
                                        if (ec) closed = true;
                                        else read_on();
                                    });
        };
        read_on();
        return loop_.finish(*conn.socket, timeout) && closed;
    }

    void close(std::size_t c) {
        boost::system::error_code ignored;
        connections_.at(c).socket->close(ignored);
    }

private:
    struct Connection {
        std::unique_ptr<boost::asio::ip::tcp::socket> socket;
        std::unique_ptr<boost::asio::streambuf> input;  // read, not yet handed out
    };

    static std::string take(Connection& conn, std::size_t n) {
        std::string out(static_cast<const char*>(conn.input->data().data()), n);
        conn.input->consume(n);
        return out;
    }
    StepLoop loop_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<Connection> connections_;
};

}  // namespace dz::testing
