#include "streamerbot/connection/websocket_connection.hpp"

#include "streamerbot/connection/buffered_stream.hpp"
#include "streamerbot/connection/frame_reader.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/connection/url_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <deque>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

enum Opcode : std::uint8_t { CLOSE = 0x8, PING = 0x9, PONG = 0xA };

}  // namespace

struct WebSocketConnection::Impl {
    explicit Impl(const asio::any_io_executor& ex) : ws(ex), room(ex), write_free(ex), mask_source(std::random_device{}()) {}

    websocket::stream<BufferedTcpStream> ws;
    std::deque<WebSocketItem> items;
    ReadBatching batching;
    Wakeup room;                      // rung when the link takes an item from a full list
    std::vector<std::string> spare;   // buffers of messages handled, for the next ones
    std::uint64_t frames = 0;         // frames received, of any kind

    // One frame is written at a time: the link's text and Pings, the
    // reader's Pongs and Close reply.
    bool writing = false;
    Wakeup write_free;
    std::mt19937 mask_source;  // the masking keys of the control frames written here

    // Waits until no frame is being written and takes the turn; the guard
    // gives it back.
    struct WriteTurn {
        Impl* impl;
        WriteTurn(Impl* i) : impl(i) {}
        WriteTurn(WriteTurn&& other) noexcept : impl(std::exchange(other.impl, nullptr)) {}
        ~WriteTurn() {
            if (!impl) return;
            impl->writing = false;
            impl->write_free.notify();
        }
    };
    asio::awaitable<WriteTurn> write_turn() {
        while (writing) co_await write_free.wait();
        writing = true;
        co_return WriteTurn(this);
    }

    // A control frame written as a client must: FIN, masked, the payload
    // (at most 125 bytes) after the key.
    asio::awaitable<error_code> write_control(std::uint8_t opcode, std::string_view payload) {
        std::array<unsigned char, 2 + 4 + 125> frame{};
        const std::size_t n = std::min<std::size_t>(payload.size(), 125);
        frame[0] = static_cast<unsigned char>(0x80 | opcode);
        frame[1] = static_cast<unsigned char>(0x80 | n);
        const std::uint32_t key = mask_source();
        for (std::size_t i = 0; i < 4; ++i) frame[2 + i] = static_cast<unsigned char>(key >> (8 * i));
        for (std::size_t i = 0; i < n; ++i)
            frame[6 + i] = static_cast<unsigned char>(static_cast<unsigned char>(payload[i]) ^ frame[2 + i % 4]);
        WriteTurn turn = co_await write_turn();
        auto [ec, written] =
            co_await asio::async_write(ws.next_layer().next_layer(), asio::buffer(frame.data(), 6 + n), use_tuple);
        co_return ec;
    }
};

namespace {

// The item the link gets for a message or the end of the connection.
WebSocketItem item_for(FrameEvent event) {
    switch (event.kind) {
        case FrameEvent::Kind::text:
            return {WebSocketItem::Kind::text, std::move(event.payload)};
        case FrameEvent::Kind::close:
            return {WebSocketItem::Kind::ended, {}};
        case FrameEvent::Kind::error:
            return {WebSocketItem::Kind::error, std::move(event.payload)};
        case FrameEvent::Kind::binary:
        case FrameEvent::Kind::ping:
        case FrameEvent::Kind::pong:
        case FrameEvent::Kind::need_more:
            break;
    }
    return {WebSocketItem::Kind::other, {}};
}

// The payload of the Close sent back: the code received, without its reason
// (none when the Close carried no code).
std::string close_reply(std::uint16_t code) {
    if (code == 0) return {};
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

}  // namespace

asio::awaitable<void> WebSocketConnection::read(Wakeup& bell, std::function<void(bool)> on_input_busy) {
    Impl& impl = *impl_;
    BufferedTcpStream& stream = impl.ws.next_layer();
    ReadBatching& batching = impl.batching;
    FrameReader frames;
    std::size_t wanted = 0;  // bytes the next frame needs in all

    // Before the reader waits: the link takes what is held (inline), then the
    // input goes idle. Returns whether the reader is to wait.
    auto pause = [&](ReadBatching::Pause why) {
        const ReadBatching::Steps steps = batching.pause(why);
        if (steps.hand_over) bell.notify_now();
        if (steps.input_idle) {
            batching.set_input_busy(false);
            if (on_input_busy) on_input_busy(false);
        }
        return batching.pause(why).wait;  // asked again: the link may have taken messages
    };
    auto set_busy = [&](bool busy) {
        if (busy == batching.input_busy()) return;
        batching.set_input_busy(busy);
        if (on_input_busy) on_input_busy(busy);
    };
    // The connection is over: `last` is its final item.
    auto finish = [&](WebSocketItem last) {
        impl.items.push_back(std::move(last));
        batching.message_held();
        pause(ReadBatching::Pause::for_good);
    };

    for (;;) {
        for (;;) {
            if (!batching.has_room()) {
                while (pause(ReadBatching::Pause::for_room)) {
                    batching.set_waiting_for_room(true);
                    co_await impl.room.wait();
                    batching.set_waiting_for_room(false);
                }
                set_busy(!stream.buffered().empty());
            }
            if (!frames.has_spare() && !impl.spare.empty()) {
                frames.lend(std::move(impl.spare.back()));
                impl.spare.pop_back();
            }
            std::string_view bytes = stream.buffered();
            const std::size_t before = bytes.size();
            FrameEvent event = frames.next(bytes);
            stream.consume(before - bytes.size());
            if (event.kind == FrameEvent::Kind::need_more) {
                wanted = event.wanted;
                break;
            }
            ++impl.frames;
            switch (event.kind) {
                case FrameEvent::Kind::pong:  // an answer to the keep-alive
                    continue;
                case FrameEvent::Kind::ping:
                    // Answered at once, while the link may be busy with a press.
                    if (error_code ec = co_await impl.write_control(PONG, event.payload)) {
                        finish({WebSocketItem::Kind::error, ec.message()});
                        co_return;
                    }
                    continue;
                case FrameEvent::Kind::close:
                    // The closing handshake: the same code goes back, then the connection is over.
                    co_await impl.write_control(CLOSE, close_reply(event.close_code));
                    finish(item_for(std::move(event)));
                    co_return;
                case FrameEvent::Kind::error:
                    finish(item_for(std::move(event)));
                    co_return;
                default:
                    break;
            }
            impl.items.push_back(item_for(std::move(event)));
            batching.message_held();
        }
        stream.shrink();
        pause(ReadBatching::Pause::for_network);  // the link takes what was read before the network is awaited
        auto [ec, got] = co_await stream.async_fill(wanted, use_tuple);
        if (ec) {
            finish({WebSocketItem::Kind::error, ec.message()});
            co_return;
        }
        stream.commit(got);
        set_busy(true);
    }
}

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

    auto impl = std::make_unique<Impl>(ex);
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
WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&&) noexcept = default;
WebSocketConnection::~WebSocketConnection() = default;

void WebSocketConnection::close_socket() {
    if (!impl_) return;
    error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

bool WebSocketConnection::has_item() const { return !impl_->items.empty(); }

WebSocketItem WebSocketConnection::take_item() {
    WebSocketItem item = std::move(impl_->items.front());
    impl_->items.pop_front();
    if (impl_->batching.message_taken()) impl_->room.notify();
    return item;
}

void WebSocketConnection::give_back(std::string text) {
    // As many buffers of ordinary size are kept as messages may be read
    // ahead, so that a burst reuses them all; a rare large message's memory
    // is let go.
    constexpr std::size_t LARGEST_KEPT = 16 * 1024;
    if (text.capacity() <= LARGEST_KEPT && impl_->spare.size() <= ReadBatching::READ_AHEAD)
        impl_->spare.push_back(std::move(text));
}

std::uint64_t WebSocketConnection::frames_received() const { return impl_->frames; }

asio::awaitable<error_code> WebSocketConnection::send_text(const std::string& text) {
    Impl::WriteTurn turn = co_await impl_->write_turn();
    auto [ec, written] = co_await impl_->ws.async_write(asio::buffer(text), use_tuple);
    co_return ec;
}

asio::awaitable<error_code> WebSocketConnection::send_ping() { co_return co_await impl_->write_control(PING, {}); }

}  // namespace dz
