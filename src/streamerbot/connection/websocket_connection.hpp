#pragma once
// One WebSocket client connection to Streamer.bot. Beast opens it and writes
// its text frames; everything received is read by the connection's own
// reading task (read()), which the link runs as a child of the connection's
// task: it makes messages of large chunks of received bytes, keeps up to
// ReadBatching::READ_AHEAD of them for the link and rings the link's wake-up
// call, and answers Streamer.bot's Pings and Close at once, whatever the link
// is doing. A read in progress is never cancelled and resumed, so the link can
// wait for other things too without losing anything.

#include "common/async/wakeup.hpp"
#include "common/queues/read_batching.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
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
        ended,  // Streamer.bot closed the connection with a Close frame (answered with a Close)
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
    // Dropping the connection closes it without a closing handshake. Its
    // reading task must have ended first.
    ~WebSocketConnection();

    bool is_open() const { return impl_ != nullptr; }
    const std::string& error() const { return error_; }

    // The reading task: reads until the connection ends (its last item held)
    // or the task is cancelled. Before it waits (for the network, for room, or
    // for good) the link's `bell` is notified with notify_now() when messages
    // are held, so the waiting link takes them inside that call;
    // `on_input_busy` is told when the input goes busy or idle (see
    // ReadBatching). Pings are answered and a Close is answered with a Close
    // by this task itself. Run it once, as a child of the task that owns the
    // connection and waits on `bell`.
    asio::awaitable<void> read(Wakeup& bell, std::function<void(bool)> on_input_busy = {});
    // True when a message (or the end of the connection) waits to be taken.
    bool has_item() const;
    // The next item; call only when has_item() is true.
    WebSocketItem take_item();
    // The text of an item handled, handed back: its memory holds a later
    // message instead of being freed and allocated again for each one.
    void give_back(std::string text);
    // Frames of any kind received so far (Pongs included): what shows that
    // Streamer.bot is still there.
    std::uint64_t frames_received() const;

    // One text message, written completely before the call returns.
    asio::awaitable<error_code> send_text(const std::string& text);
    // A Ping frame with an empty payload.
    asio::awaitable<error_code> send_ping();
    // Closes the socket: the reading task's read fails and it ends.
    void close_socket();

    struct Impl;

private:
    WebSocketConnection() = default;

    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace dz
