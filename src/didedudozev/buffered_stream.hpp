#pragma once
// The TCP stream under the WebSocket layer, read in large chunks. Beast's
// WebSocket stream asks its next layer for at most 1536 bytes at a time (and
// then for the rest of a large frame): on a busy connection that is two or
// three system calls per message. Reading 64 KiB at a time and handing out
// from memory makes it one system call for dozens of messages.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <functional>
#include <utility>

namespace dz {

class BufferedTcpStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using next_layer_type = boost::beast::tcp_stream;
    static constexpr std::size_t CHUNK = 64 * 1024;

    explicit BufferedTcpStream(const executor_type& ex) : stream_(ex) {}

    executor_type get_executor() noexcept { return stream_.get_executor(); }

    // Told true when bytes arrive that are still to be handed out, false
    // when a read has to wait for the network.
    void on_input_busy(std::function<void(bool)> callback) { on_input_busy_ = std::move(callback); }
    next_layer_type& next_layer() noexcept { return stream_; }
    const next_layer_type& next_layer() const noexcept { return stream_; }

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

private:
    template <class Handler, class MutableBuffers>
    void start_read(Handler handler, const MutableBuffers& into) {
        if (read_.size() > 0 || boost::asio::buffer_size(into) == 0) {
            // From memory; the handler still runs later, never inside this call.
            const std::size_t n = boost::asio::buffer_copy(into, read_.data());
            read_.consume(n);
            auto ex = boost::asio::get_associated_executor(handler, get_executor());
            boost::asio::post(ex, [handler = std::move(handler), n]() mutable {
                std::move(handler)(boost::system::error_code{}, n);
            });
            return;
        }
        if (on_input_busy_) on_input_busy_(false);
        auto ex = boost::asio::get_associated_executor(handler, get_executor());
        auto on_read = [this, handler = std::move(handler), into](boost::system::error_code ec,
                                                                  std::size_t got) mutable {
            read_.commit(got);
            if (on_input_busy_ && got > boost::asio::buffer_size(into)) on_input_busy_(true);
            const std::size_t n = boost::asio::buffer_copy(into, read_.data());
            read_.consume(n);
            std::move(handler)(n > 0 ? boost::system::error_code{} : ec, n);
        };
        stream_.async_read_some(read_.prepare(CHUNK), boost::asio::bind_executor(ex, std::move(on_read)));
    }

    next_layer_type stream_;
    boost::beast::flat_buffer read_;
    std::function<void(bool)> on_input_busy_;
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
