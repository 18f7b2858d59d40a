#include "streamerbot/connection/websocket_connection.hpp"

#include "streamerbot/connection/buffered_stream.hpp"
#include "streamerbot/connection/frame_reader.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/connection/url_target.hpp"

#include "common/text.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
using Clock = std::chrono::steady_clock;

enum Opcode : std::uint8_t { TEXT = 0x1, CLOSE = 0x8, PING = 0x9, PONG = 0xA };

// How a number of bytes is said in the console: "8 MiB", "64 KiB", "100 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

struct WebSocketConnection::Impl {
    Impl(const asio::any_io_executor& ex, SendLimits limits)
        : ws(ex), room(ex), queue(limits), write_wanted(ex), stall_timer(ex), mask_source(std::random_device{}()) {}

    websocket::stream<BufferedTcpStream> ws;
    tcp::socket& socket() { return ws.next_layer().next_layer().socket(); }

    // What was read, for the link.
    std::deque<WebSocketItem> items;
    ReadBatching batching;
    Wakeup room;                      // rung when the link takes an item from a full list
    std::vector<std::string> spare;   // buffers of messages handled, for the next ones
    std::uint64_t frames = 0;         // frames received, of any kind
    Wakeup* bell = nullptr;           // the link's, while run() runs
    bool last_held = false;           // the connection's last item is in `items`

    // Sending: open, then either closing (a Close was answered: what waits
    // is still written, nothing new is taken) or over (the socket is closed).
    enum class Sending { open, closing, over };
    Sending sending = Sending::open;
    bool write_at_once = true;  // the socket never blocks: frames are tried inside the call
    SendQueue queue;
    std::string frame;          // the frame being written, built here
    Wakeup write_wanted;        // rung when bytes wait, and when sending stops
    asio::steady_timer stall_timer;
    std::mt19937 mask_source;   // a fresh masking key for every frame

    // The connection's last item; later ones are not kept.
    void hold_last(WebSocketItem last) {
        if (last_held) return;
        last_held = true;
        items.push_back(std::move(last));
        batching.message_held();
    }

    // Nothing more is sent: the socket is closed, which ends the reading too.
    void stop_sending() {
        if (sending == Sending::over) return;
        sending = Sending::over;
        error_code ignored;
        // Cancelled first: under wine, closing alone leaves a write to a
        // peer that does not read waiting (until the stall bound).
        socket().cancel(ignored);
        socket().close(ignored);
        write_wanted.notify();
    }

    // The connection fails: `last` is its last item (unless it has one), and
    // the socket is closed.
    void end(WebSocketItem last) {
        hold_last(std::move(last));
        stop_sending();
    }
    // The same, found by sending: the reading and the link are told.
    void fail(WebSocketItem last) {
        end(std::move(last));
        room.notify();  // a reading that waits for room ends
        if (bell) bell->notify();
    }

    // Sending ends after what waits; the Close reply is the last frame.
    void start_closing() {
        if (sending != Sending::open) return;
        sending = Sending::closing;
        write_wanted.notify();
    }

    // One frame: written now when the socket takes it (one send), else queued
    // for run(). `quiet`: a failure ends sending without an item of its own
    // (the Close reply, whose item is the Close itself).
    void send_frame(std::uint8_t opcode, std::string_view payload, bool quiet = false) {
        if (sending != Sending::open) return;
        frame.clear();
        append_client_frame(frame, opcode, payload, static_cast<std::uint32_t>(mask_source()));
        std::size_t done = 0;
        if (queue.empty() && write_at_once) {
            error_code ec;
            done = socket().write_some(asio::buffer(frame), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                ec = {};
                done = 0;
            }
            if (ec) {
                if (quiet)
                    stop_sending();
                else
                    fail({WebSocketItem::Kind::send_failed, ec.message()});
                return;
            }
            if (done == frame.size()) {
                // A rare large message does not keep its memory.
                if (frame.capacity() > 256 * 1024) std::string().swap(frame);
                return;
            }
        }
        const bool first = queue.empty();
        if (!queue.push(std::move(frame), done, Clock::now())) {
            if (quiet)
                stop_sending();
            else
                fail({WebSocketItem::Kind::send_failed,
                      "more than " + size_text(queue.limits().max_queued) +
                          " could not be sent: Streamer.Bot is not reading"});
            return;
        }
        frame = std::string();
        if (first) write_wanted.notify();
    }

    asio::awaitable<void> read_frames(Wakeup& bell, std::function<void(bool)> on_input_busy);
    asio::awaitable<void> write_queued();
};

namespace {

// The item the link gets for a message or the end of the connection.
WebSocketItem item_for(FrameEvent event) {
    switch (event.kind) {
        case FrameEvent::Kind::text:
            return {WebSocketItem::Kind::text, std::move(event.payload)};
        case FrameEvent::Kind::close:
            return {WebSocketItem::Kind::ended, console_text(event.payload, WebSocketItem::CLOSE_REASON_SHOWN),
                    event.close_code};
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

asio::awaitable<void> WebSocketConnection::Impl::read_frames(Wakeup& bell, std::function<void(bool)> on_input_busy) {
    BufferedTcpStream& stream = ws.next_layer();
    FrameReader reader;

    // Before the reading waits: the link takes what is held (inline), then the
    // input goes idle. Returns whether the reading is to wait.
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

    // Until the connection is over: its last item held, by the reading or by
    // sending. Then the link takes what is left.
    while (!last_held) {
        if (!batching.has_room()) {
            while (pause(ReadBatching::Pause::for_room) && !last_held) {
                batching.set_waiting_for_room(true);
                co_await room.wait();
                batching.set_waiting_for_room(false);
            }
            if (last_held) break;
            set_busy(!stream.buffered().empty());
        }
        if (!reader.has_spare() && !spare.empty()) {
            reader.lend(std::move(spare.back()));
            spare.pop_back();
        }
        std::string_view bytes = stream.buffered();
        const std::size_t before = bytes.size();
        FrameEvent event = reader.next(bytes);
        stream.consume(before - bytes.size());
        switch (event.kind) {
            case FrameEvent::Kind::need_more: {
                stream.shrink();
                pause(ReadBatching::Pause::for_network);  // the link takes what was read before the network is awaited
                if (last_held) break;
                auto [ec, got] = co_await stream.async_fill(event.wanted, use_tuple);
                if (ec) {
                    end({WebSocketItem::Kind::error, ec.message()});  // kept unless the connection ended first
                    break;
                }
                stream.commit(got);
                set_busy(true);
                break;
            }
            case FrameEvent::Kind::pong:  // an answer to the keep-alive: the link counts it as a sign of life now
                ++frames;
                bell.notify();
                break;
            case FrameEvent::Kind::ping:
                // Answered at once, while the link may be busy with a press.
                ++frames;
                send_frame(PONG, event.payload);
                break;
            case FrameEvent::Kind::close:
                // The closing handshake: the same code goes back, then the connection is over.
                ++frames;
                send_frame(CLOSE, close_reply(event.close_code), /*quiet=*/true);
                start_closing();
                hold_last(item_for(std::move(event)));
                break;
            case FrameEvent::Kind::error:
                end(item_for(std::move(event)));
                break;
            case FrameEvent::Kind::text:
            case FrameEvent::Kind::binary:
                ++frames;
                items.push_back(item_for(std::move(event)));
                batching.message_held();
                break;
        }
    }
    pause(ReadBatching::Pause::for_good);
}

asio::awaitable<void> WebSocketConnection::Impl::write_queued() {
    std::array<std::string_view, 16> pieces;
    std::array<asio::const_buffer, pieces.size()> buffers;
    for (;;) {
        while (queue.empty()) {
            if (sending != Sending::open) co_return;  // closing: all written; over: nothing more
            co_await write_wanted.wait();
        }
        if (sending == Sending::over) {
            queue.clear();
            co_return;
        }
        const std::size_t n = queue.front(pieces);
        for (std::size_t i = 0; i < n; ++i) buffers[i] = asio::buffer(pieces[i].data(), pieces[i].size());
        stall_timer.expires_at(queue.deadline());
        // The write races the bound; the one that loses is cancelled and
        // awaited, so no operation outlives this turn.
        auto [order, write_ec, written, timer_ec] =
            co_await asio::experimental::make_parallel_group(
                socket().async_write_some(std::span(buffers.data(), n), asio::deferred),
                stall_timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)timer_ec;
        if (sending == Sending::over) {
            queue.clear();
            co_return;
        }
        const Clock::time_point now = Clock::now();
        queue.written(written, now);
        if (order[0] == 0 && write_ec) {
            fail({WebSocketItem::Kind::send_failed, write_ec.message()});
            queue.clear();
            co_return;
        }
        if (queue.overdue(now)) {
            fail({WebSocketItem::Kind::send_failed, "nothing could be sent for " +
                                                        duration_text(queue.limits().stall) +
                                                        ": Streamer.Bot is not reading"});
            queue.clear();
            co_return;
        }
    }
}

asio::awaitable<void> WebSocketConnection::run(Wakeup& bell, std::function<void(bool)> on_input_busy) {
    Impl& impl = *impl_;
    impl.bell = &bell;
    struct Forget {
        Impl& impl;
        ~Forget() { impl.bell = nullptr; }
    } forget{impl};
    if (impl.last_held) bell.notify();  // a send failed before this task started
    using namespace asio::experimental::awaitable_operators;
    co_await (impl.read_frames(bell, std::move(on_input_busy)) && impl.write_queued());
}

asio::awaitable<WebSocketConnection> WebSocketConnection::open(std::string url, std::chrono::milliseconds bound,
                                                              SendLimits limits) {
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

    auto impl = std::make_unique<Impl>(ex, limits);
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
    // From here on the connection reads and writes the frames itself, with
    // no idle limit; writes are tried at once, which needs a socket that
    // never blocks (should it not switch, every frame waits for run()).
    socket.expires_never();
    error_code mode_error;
    socket.socket().non_blocking(true, mode_error);
    impl->write_at_once = !mode_error;

    result.impl_ = std::move(impl);
    co_return result;
}

WebSocketConnection::WebSocketConnection(WebSocketConnection&&) noexcept = default;
WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&&) noexcept = default;
WebSocketConnection::~WebSocketConnection() = default;

void WebSocketConnection::close_socket() {
    if (impl_) impl_->stop_sending();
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

void WebSocketConnection::send_text(std::string_view text) { impl_->send_frame(TEXT, text); }

void WebSocketConnection::send_ping() { impl_->send_frame(PING, {}); }

}  // namespace dz
