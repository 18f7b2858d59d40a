#pragma once
// One WebSocket client connection to Streamer.bot. Beast opens it and writes
// its frames; its receiving side is a reader coroutine of its own that reads
// the frames from large chunks of received bytes, keeps up to READ_AHEAD
// messages in a list and rings the link's wake-up call: a read in progress is
// never cancelled, so the link can wait for other things too without losing
// anything.

#include "common/wakeup.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace dz {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// What the reader took from the connection, in arrival order. `ended` or
// `error` is always the last item of a connection.
struct WebSocketItem {
    enum class Kind {
        text,   // a text message; `text` holds it
        other,  // a binary message
        ping,   // a Ping from Streamer.bot; `text` holds its payload, to be sent back in a Pong
        ended,  // Streamer.bot closed the connection with a closing handshake
        error,  // the connection failed; `text` holds the error's description
    };
    Kind kind = Kind::other;
    std::string text;
};

class WebSocketConnection {
public:
    // Opens a plain WebSocket connection to `url` (ws://host:port/path), with
    // no extra headers and no sub-protocol. Connecting and the opening
    // handshake, the address's lookup included, must be done within `bound`
    // of the call. A URL that does not parse fails without
    // touching the network. On failure the result is not open and error()
    // describes why.
    static asio::awaitable<WebSocketConnection> open(std::string url, std::chrono::milliseconds bound);

    WebSocketConnection(WebSocketConnection&&) noexcept;
    WebSocketConnection& operator=(WebSocketConnection&&) noexcept;
    // Dropping the connection closes it without a closing handshake.
    ~WebSocketConnection();

    bool is_open() const { return impl_ != nullptr; }
    const std::string& error() const { return error_; }

    // Messages read ahead and not yet taken; the reader pauses when this many wait.
    static constexpr std::size_t READ_AHEAD = 32;

    // Starts reading: every message received is kept, in order. Before the
    // reader waits (for the network, for room, or for good), `on_item` is
    // notified with notify_now(): the waiting link takes the messages inside
    // that call. `on_input_busy` is told true while bytes
    // already received wait to be made into messages (more follow without
    // waiting for the network), false when reading waits for the network,
    // for the link to take messages, or has ended. Call once, on the link's
    // executor.
    void start_reading(Wakeup& on_item, std::function<void(bool)> on_input_busy = {});
    // True when a message (or the end of the connection) waits to be taken.
    bool has_item() const;
    // The next item; call only when has_item() is true.
    WebSocketItem take_item();
    // The text of an item handled, handed back: its memory holds a later
    // message instead of being freed and allocated again for each one.
    void give_back(std::string text);

    // One text message, written completely before the call returns.
    asio::awaitable<error_code> send_text(const std::string& text);
    // A Pong frame answering a Ping with `payload` (at most 125 bytes).
    asio::awaitable<error_code> send_pong(const std::string& payload);
    // A Ping frame with an empty payload.
    asio::awaitable<error_code> send_ping();

    struct Impl;

private:
    WebSocketConnection() = default;
    void drop();

    std::shared_ptr<Impl> impl_;  // shared with the reader coroutine
    std::string error_;
};

}  // namespace dz
