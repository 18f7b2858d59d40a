#pragma once
// The TCP stream of the Streamer.bot connection, read in large chunks.
//
// Beast's WebSocket stream runs the opening handshake and writes every frame
// over it. Until the handshake is done, reads hand out nothing beyond the end
// of the server's HTTP answer, so no frame that follows it is taken into
// Beast's own buffer. After it, the link reads the frames itself straight from
// this stream's buffer (see frame_reader.hpp): one system call brings up to
// 64 KiB, dozens of messages, which are then read without going back to the
// event loop for each one.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace dz {

class BufferedTcpStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using next_layer_type = boost::beast::tcp_stream;
    static constexpr std::size_t CHUNK = 64 * 1024;

    explicit BufferedTcpStream(const executor_type& ex) : stream_(ex) {}

    executor_type get_executor() noexcept { return stream_.get_executor(); }
    next_layer_type& next_layer() noexcept { return stream_; }
    const next_layer_type& next_layer() const noexcept { return stream_; }

    // For the WebSocket layer: reads that stop at the end of the HTTP answer.
    template <class MutableBuffers, class ReadToken>
    auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
        return boost::asio::async_initiate<ReadToken, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& into) { start_read(std::move(handler), into); }, token,
            buffers);
    }

    template <class ConstBuffers, class WriteToken>
    auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
        return stream_.async_write_some(buffers, std::forward<WriteToken>(token));
    }

    // After the handshake: the bytes received and not yet used, and reading more.
    std::string_view buffered() const {
        auto data = read_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }
    void consume(std::size_t n) { read_.consume(n); }
    // Reads what the network has (at least one byte, at most 64 KiB or
    // `at_least` in all, whichever is more) and keeps it after what is there.
    template <class ReadToken>
    auto async_fill(std::size_t at_least, ReadToken&& token) {
        const std::size_t room = std::max(CHUNK, at_least > read_.size() ? at_least - read_.size() : 0);
        return stream_.async_read_some(read_.prepare(room), std::forward<ReadToken>(token));
    }
    void commit(std::size_t n) { read_.commit(n); }
    // Gives back the memory of a large frame once it has been read.
    void shrink() {
        if (read_.size() == 0 && read_.capacity() > 4 * CHUNK) read_ = boost::beast::flat_buffer();
    }

private:
    // How many of the first `n` buffered bytes may be handed out: up to the
    // end of the HTTP answer's head, then (should a body be asked for) all.
    std::size_t answer_bytes(std::size_t n) {
        static constexpr std::string_view END = "\r\n\r\n";
        if (answer_done_) return n;
        const std::string_view bytes = buffered().substr(0, n);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            matched_ = bytes[i] == END[matched_] ? matched_ + 1 : (bytes[i] == '\r' ? 1 : 0);
            if (matched_ == END.size()) {
                answer_done_ = true;
                return i + 1;
            }
        }
        return bytes.size();
    }

    template <class MutableBuffers>
    std::size_t hand_out(const MutableBuffers& into) {
        const std::size_t n = answer_bytes(std::min(boost::asio::buffer_size(into), read_.size()));
        boost::asio::buffer_copy(into, read_.data(), n);
        read_.consume(n);
        return n;
    }

    template <class Handler, class MutableBuffers>
    void start_read(Handler handler, const MutableBuffers& into) {
        auto ex = boost::asio::get_associated_executor(handler, get_executor());
        if (read_.size() > 0 || boost::asio::buffer_size(into) == 0) {
            // From memory; the handler still runs later, never inside this call.
            const std::size_t n = hand_out(into);
            boost::asio::post(ex, [handler = std::move(handler), n]() mutable {
                std::move(handler)(boost::system::error_code{}, n);
            });
            return;
        }
        // The read takes the handler's cancellation slot: cancelling the
        // opening handshake (its task given up) ends the read that waits for
        // the server's answer, instead of leaving it to the connect bound.
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto on_read = [this, handler = std::move(handler), into](boost::system::error_code ec,
                                                                  std::size_t got) mutable {
            read_.commit(got);
            const std::size_t n = hand_out(into);
            std::move(handler)(n > 0 ? boost::system::error_code{} : ec, n);
        };
        stream_.async_read_some(read_.prepare(CHUNK),
                                boost::asio::bind_cancellation_slot(
                                    slot, boost::asio::bind_executor(ex, std::move(on_read))));
    }

    next_layer_type stream_;
    boost::beast::flat_buffer read_;
    std::size_t matched_ = 0;   // bytes of "\r\n\r\n" matched at the end of what was handed out
    bool answer_done_ = false;  // the HTTP answer has been handed out whole
};

// The WebSocket layer closes its next layer through these.
inline void teardown(boost::beast::role_type role, BufferedTcpStream& stream, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer().socket(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, BufferedTcpStream& stream, TeardownHandler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer().socket(), std::forward<TeardownHandler>(handler));
}

}  // namespace dz
