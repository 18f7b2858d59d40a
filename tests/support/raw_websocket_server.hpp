#pragma once
// A WebSocket server on 127.0.0.1 driven step by step from a test: it
// completes the opening handshake, then writes frames given as bytes and reads
// the client's frames (unmasked), so that a test can send what a stand-in
// built on a WebSocket library never would (a Close with any payload, a Ping
// at a chosen moment) and see the exact frames the client sends back, or stay
// silent altogether; with a small receive buffer and no reading it plays a
// peer that has stopped reading. Every call waits at most its timeout.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "step_loop.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace dz::testing {

class RawWebSocketServer {
public:
    struct Frame {
        std::uint8_t opcode = 0;
        bool fin = false;
        bool masked = false;
        std::string key;      // the masking key, when masked
        std::string payload;  // unmasked
    };

    // `receive_buffer`: the size asked of the kernel for every accepted
    // socket's receive buffer (0: the system's default).
    explicit RawWebSocketServer(int receive_buffer = 0)
        : acceptor_(loop_.io(), {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
        // Set on the listening socket, it is what the handshake of a new
        // connection offers as its window.
        if (receive_buffer > 0)
            acceptor_.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // Takes the next client and answers its opening handshake.
    bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        socket_.reset();
        boost::asio::ip::tcp::socket socket(loop_.io());
        bool done = false;
        acceptor_.async_accept(socket, [&](boost::system::error_code ec) { done = !ec; });
        if (!loop_.finish(acceptor_, timeout) || !done) return false;
        boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
        bool accepted = false;
        ws.async_accept([&](boost::system::error_code ec) { accepted = !ec; });
        if (!loop_.finish(ws.next_layer(), timeout) || !accepted) return false;
        socket_.emplace(std::move(ws.next_layer()));
        return true;
    }

    // Takes the next client and reads its opening request, and never answers
    // it: a Streamer.bot whose PC is frozen, whose kernel still takes
    // connections. True once the whole request has been read.
    bool accept_unanswered(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        socket_.reset();
        boost::asio::ip::tcp::socket socket(loop_.io());
        bool done = false;
        acceptor_.async_accept(socket, [&](boost::system::error_code ec) { done = !ec; });
        if (!loop_.finish(acceptor_, timeout) || !done) return false;
        boost::asio::streambuf request;
        bool read = false;
        boost::asio::async_read_until(socket, request, "\r\n\r\n",
                                      [&](boost::system::error_code ec, std::size_t) { read = !ec; });
        if (!loop_.finish(socket, timeout) || !read) return false;
        socket_.emplace(std::move(socket));
        return true;
    }

    // One frame from the server: FIN, unmasked, a payload under 126 bytes.
    bool send(std::uint8_t opcode, const std::string& payload) {
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        frame += static_cast<char>(payload.size());
        frame += payload;
        return send_bytes(frame);
    }
    bool send_bytes(const std::string& bytes) {
        bool ok = false;
        boost::asio::async_write(*socket_, boost::asio::buffer(bytes),
                                 [&](boost::system::error_code ec, std::size_t) { ok = !ec; });
        return loop_.run(std::chrono::seconds(5)) && ok;
    }

    // Drops the client with a reset (no Close, no orderly end of the stream).
    void reset() {
        boost::system::error_code ignored;
        socket_->set_option(boost::asio::socket_base::linger(true, 0), ignored);
        socket_->close(ignored);
        socket_.reset();
    }

    // The client's next frame; none when the timeout passes or the client is gone.
    std::optional<Frame> next_frame(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string head;
        if (!read(2, head, timeout)) return std::nullopt;
        Frame frame;
        frame.opcode = static_cast<std::uint8_t>(head[0]) & 0x0F;
        frame.fin = (static_cast<std::uint8_t>(head[0]) & 0x80) != 0;
        frame.masked = (static_cast<std::uint8_t>(head[1]) & 0x80) != 0;
        std::uint64_t length = static_cast<std::uint8_t>(head[1]) & 0x7F;
        std::string extra;
        if (length == 126) {
            if (!read(2, extra, timeout)) return std::nullopt;
            length = (std::uint64_t{static_cast<std::uint8_t>(extra[0])} << 8) | static_cast<std::uint8_t>(extra[1]);
        } else if (length == 127) {
            if (!read(8, extra, timeout)) return std::nullopt;
            length = 0;
            for (char c : extra) length = (length << 8) | static_cast<std::uint8_t>(c);
        }
        if (frame.masked && !read(4, frame.key, timeout)) return std::nullopt;
        if (!read(static_cast<std::size_t>(length), frame.payload, timeout)) return std::nullopt;
        if (frame.masked)
            for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= frame.key[i % 4];
        return frame;
    }
    // The client's next frame with `opcode`, skipping others.
    std::optional<Frame> next_frame_of(std::uint8_t opcode,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            std::optional<Frame> frame = next_frame(left);
            if (!frame || frame->opcode == opcode) return frame;
        }
    }

    // The next `n` bytes the client sent, as they are; none on timeout.
    std::optional<std::string> next_bytes(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string bytes;
        if (!read(n, bytes, timeout)) return std::nullopt;
        return bytes;
    }

private:
    bool read(std::size_t n, std::string& out, std::chrono::milliseconds timeout) {
        out.assign(n, '\0');
        if (n == 0) return true;
        bool ok = false;
        boost::asio::async_read(*socket_, boost::asio::buffer(out),
                                [&](boost::system::error_code ec, std::size_t) { ok = !ec; });
        return loop_.finish(*socket_, timeout) && ok;
    }
    StepLoop loop_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::optional<boost::asio::ip::tcp::socket> socket_;
};

}  // namespace dz::testing
