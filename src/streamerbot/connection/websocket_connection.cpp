#include "streamerbot/connection/websocket_connection.hpp"

#include "streamerbot/connection/buffered_stream.hpp"
#include "streamerbot/connection/frame_reader.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/connection/url_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <utility>
#include <vector>

namespace dz {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WebSocketConnection::Impl {
    explicit Impl(const asio::any_io_executor& ex) : ws(ex), room(ex) {}

    websocket::stream<BufferedTcpStream> ws;
    std::deque<WebSocketItem> items;
    Wakeup* on_item = nullptr;
    std::function<void(bool)> on_input_busy;
    bool input_busy = false;

    // Bytes received and not yet read (busy), or reading waits (not busy).
    // When reading is about to wait, the link takes what was read at once,
    // while the input still counts as busy (its lines for Touch Portal are
    // held back), and then the input goes idle: the lines of everything read
    // go out together, before the reader asks the system for more.
    void input_state(bool busy) {
        if (!busy && !items.empty() && on_item) on_item->notify_now();
        input_busy = busy;
        if (on_input_busy) on_input_busy(busy);
    }
    Wakeup room;                 // rung when the link takes an item from a full list
    bool reader_waiting = false;
    bool dropped = false;        // the link let go of the connection
    std::size_t wanted = 0;      // bytes the next frame needs in all
    std::vector<std::string> spare;  // buffers of messages handled, for the next ones
};

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The item the link gets for one frame event (need_more has none).
WebSocketItem item_for(FrameEvent event) {
    switch (event.kind) {
        case FrameEvent::Kind::text:
            return {WebSocketItem::Kind::text, std::move(event.payload)};
        case FrameEvent::Kind::ping:
            return {WebSocketItem::Kind::ping, std::move(event.payload)};
        case FrameEvent::Kind::close:
            return {WebSocketItem::Kind::ended, {}};
        case FrameEvent::Kind::error:
            return {WebSocketItem::Kind::error, std::move(event.payload)};
        case FrameEvent::Kind::binary:
        case FrameEvent::Kind::pong:
        case FrameEvent::Kind::need_more:
            break;
    }
    return {WebSocketItem::Kind::other, {}};
}

// Reads until the connection ends, keeping each message for the link. Every
// complete frame already received is read from memory in one go; the link is
// woken when the reader has to wait (for the network, or for room). Keeps the
// connection alive while a read is in progress, so dropping the link's handle
// only has to close the socket.
asio::awaitable<void> read_messages(std::shared_ptr<WebSocketConnection::Impl> impl) {
    BufferedTcpStream& stream = impl->ws.next_layer();
    FrameReader frames;
    for (;;) {
        for (;;) {
            if (impl->items.size() >= WebSocketConnection::READ_AHEAD) {
                // The link takes messages now (it may run inside this call),
                // and the reader waits only if it did not.
                impl->input_state(false);
                while (impl->items.size() >= WebSocketConnection::READ_AHEAD && !impl->dropped) {
                    impl->reader_waiting = true;
                    co_await impl->room.wait();
                    impl->reader_waiting = false;
                }
                if (!impl->dropped) impl->input_state(!stream.buffered().empty());
            }
            if (impl->dropped) co_return;
            if (!frames.has_spare() && !impl->spare.empty()) {
                frames.lend(std::move(impl->spare.back()));
                impl->spare.pop_back();
            }
            std::string_view bytes = stream.buffered();
            const std::size_t before = bytes.size();
            FrameEvent event = frames.next(bytes);
            stream.consume(before - bytes.size());
            if (event.kind == FrameEvent::Kind::need_more) {
                impl->wanted = event.wanted;
                break;
            }
            if (event.kind == FrameEvent::Kind::pong) continue;  // an answer to our keep-alive
            const bool last = event.kind == FrameEvent::Kind::close || event.kind == FrameEvent::Kind::error;
            impl->items.push_back(item_for(std::move(event)));
            if (last) {
                impl->input_state(false);
                co_return;
            }
        }
        stream.shrink();
        impl->input_state(false);  // the link takes what was read before the network is awaited
        if (impl->dropped) co_return;
        auto [ec, got] = co_await stream.async_fill(impl->wanted, use_tuple);
        if (impl->dropped) co_return;
        if (ec) {
            impl->items.push_back({WebSocketItem::Kind::error, ec.message()});
            impl->input_state(false);
            co_return;
        }
        stream.commit(got);
        impl->input_state(true);
    }
}

}  // namespace

asio::awaitable<WebSocketConnection> WebSocketConnection::open(std::string url, std::chrono::milliseconds bound) {
    WebSocketConnection result;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    UrlTarget target = parse_url_target(url);
    if (!target.ok()) {
        result.error_ = std::move(target.error);
        co_return result;
    }

    auto ex = co_await asio::this_coro::executor;
    Resolved resolved = co_await resolve_bounded(target.host, target.port, deadline);
    if (!resolved.ok()) {
        result.error_ = std::move(resolved.error);
        co_return result;
    }

    auto impl = std::make_shared<Impl>(ex);
    auto& socket = beast::get_lowest_layer(impl->ws);
    socket.expires_at(deadline);
    auto [connect_ec, endpoint] = co_await socket.async_connect(resolved.endpoints, use_tuple);
    if (connect_ec) {
        result.error_ = connect_ec.message();
        co_return result;
    }
    // Requests and pings go out at once, not after the last one is acknowledged.
    error_code ignored;
    socket.socket().set_option(tcp::no_delay(true), ignored);
    auto [handshake_ec] = co_await impl->ws.async_handshake(target.host_and_port, target.target, use_tuple);
    if (handshake_ec) {
        result.error_ = handshake_ec.message();
        co_return result;
    }
    // From here on only the WebSocket layer's own rules apply: no idle limit.
    socket.expires_never();
    impl->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    impl->ws.text(true);

    result.impl_ = std::move(impl);
    co_return result;
}

WebSocketConnection::WebSocketConnection(WebSocketConnection&&) noexcept = default;

WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&& other) noexcept {
    if (this != &other) {
        drop();
        impl_ = std::move(other.impl_);
        error_ = std::move(other.error_);
    }
    return *this;
}

WebSocketConnection::~WebSocketConnection() { drop(); }

void WebSocketConnection::drop() {
    if (!impl_) return;
    // The reader may be waiting for room: let it go, and close the socket
    // under its read. It then ends by itself, touching nothing of the link's.
    impl_->dropped = true;
    impl_->on_item = nullptr;
    impl_->input_state(false);
    impl_->on_input_busy = nullptr;
    impl_->room.close();
    error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
    impl_.reset();
}

void WebSocketConnection::start_reading(Wakeup& on_item, std::function<void(bool)> on_input_busy) {
    impl_->on_item = &on_item;
    impl_->on_input_busy = std::move(on_input_busy);
    asio::co_spawn(impl_->ws.get_executor(), read_messages(impl_), asio::detached);
}

bool WebSocketConnection::has_item() const { return !impl_->items.empty(); }

WebSocketItem WebSocketConnection::take_item() {
    WebSocketItem item = std::move(impl_->items.front());
    impl_->items.pop_front();
    if (impl_->reader_waiting) impl_->room.notify();
    return item;
}

void WebSocketConnection::give_back(std::string text) {
    // As many buffers of ordinary size are kept as messages may be read
    // ahead, so that a burst reuses them all; a rare large message's memory
    // is let go.
    constexpr std::size_t LARGEST_KEPT = 16 * 1024;
    if (text.capacity() <= LARGEST_KEPT && impl_->spare.size() <= READ_AHEAD) impl_->spare.push_back(std::move(text));
}

asio::awaitable<error_code> WebSocketConnection::send_text(const std::string& text) {
    auto [ec, written] = co_await impl_->ws.async_write(asio::buffer(text), use_tuple);
    co_return ec;
}

asio::awaitable<error_code> WebSocketConnection::send_pong(const std::string& payload) {
    auto [ec] = co_await impl_->ws.async_pong(websocket::ping_data(payload.data(), payload.data() + payload.size()),
                                              use_tuple);
    co_return ec;
}

asio::awaitable<error_code> WebSocketConnection::send_ping() {
    auto [ec] = co_await impl_->ws.async_ping({}, use_tuple);
    co_return ec;
}

}  // namespace dz
