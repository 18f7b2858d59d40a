#pragma once
// One WebSocket client connection to Streamer.bot. Beast opens it (the
// opening handshake); after that the connection reads and writes the frames
// itself, in one task (run()) that the link runs as a child of the
// connection's task.
//
// Reading: it makes messages of large chunks of received bytes, keeps up to
// ReadBatching::READ_AHEAD of them for the link and rings the link's wake-up
// call, and answers Streamer.bot's Pings and Close at once, whatever the link
// is doing. A read in progress is never cancelled and resumed, so the link can
// wait for other things too without losing anything.
//
// Writing never makes the caller wait: a frame is written inside the call
// with one non-blocking send when the socket takes it, which is the common
// case; what the socket cannot take now waits, in order, and run() writes it
// as the socket has room. Every frame, the link's and the Pongs and Close
// reply of the reader, goes through that one ordered path, so frames never
// interleave. A Streamer.bot that stops reading is found out by the bounds of
// SendLimits: the connection then ends with a send_failed item.

#include "common/async/wakeup.hpp"
#include "common/queues/read_batching.hpp"
#include "streamerbot/connection/send_queue.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dz {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// What the connection took from Streamer.bot, in arrival order. `ended`,
// `error` or `send_failed` is always the last item of a connection, and the
// only one of those three it gives.
struct WebSocketItem {
    enum class Kind {
        text,   // a text message; `text` holds it
        other,  // a binary message
        // Streamer.bot closed the connection with a Close frame (answered
        // with a Close): `close_code` is the frame's code, 0 when it had none,
        // and `text` its reason made fit for the console (console_text, at
        // most CLOSE_REASON_SHOWN bytes), empty when it had none.
        ended,
        error,  // reading failed, or Streamer.bot broke the protocol; `text` says why
        // Sending failed, or Streamer.bot stopped reading (SendLimits); `text`
        // says why. The socket is closed: nothing more is read or sent.
        send_failed,
    };
    static constexpr std::size_t CLOSE_REASON_SHOWN = 120;

    Kind kind = Kind::other;
    std::string text;
    std::uint16_t close_code = 0;
};

class WebSocketConnection {
public:
    // Opens a plain WebSocket connection to `url` (ws://host:port/path), with
    // no extra headers and no sub-protocol. Connecting and the opening
    // handshake, the address's lookup included, must be done within `bound`
    // of the call. A URL that does not parse fails without
    // touching the network. On failure the result is not open and error()
    // describes why. `limits` bound what waits to be sent.
    static asio::awaitable<WebSocketConnection> open(std::string url, std::chrono::milliseconds bound,
                                                     SendLimits limits = {});

    WebSocketConnection(WebSocketConnection&&) noexcept;
    WebSocketConnection& operator=(WebSocketConnection&&) noexcept;
    // Dropping the connection closes it without a closing handshake. Its
    // reading task must have ended first.
    ~WebSocketConnection();

    bool is_open() const { return impl_ != nullptr; }
    const std::string& error() const { return error_; }

    // The connection's task: reads, and writes what waits to be sent, until
    // the connection ends (its last item held, and after a Close the reply
    // written) or the task is cancelled. Before the reading waits (for the
    // network, for room, or for good) the link's `bell` is notified with
    // notify_now() when messages are held, so the waiting link takes them
    // inside that call; `on_input_busy` is told when the input goes busy or
    // idle (see ReadBatching). A last item that comes from sending rings
    // `bell` with notify(). Pings are answered and a Close is answered with a
    // Close by this task itself. Run it once, as a child of the task that
    // owns the connection and waits on `bell`.
    asio::awaitable<void> run(Wakeup& bell, std::function<void(bool)> on_input_busy = {});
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

    // One text message (`text` must be UTF-8), as one frame with a fresh
    // masking key: written before the call returns when the socket takes it,
    // else queued for run(). Never waits. A failure is not returned: it ends
    // the connection, whose last item (send_failed) says why. Once the
    // connection is ending (its last item held), nothing more is sent.
    void send_text(std::string_view text);
    // A Ping frame with an empty payload, the same way.
    void send_ping();
    // Closes the socket: nothing more is sent, the reading fails and run()
    // ends.
    void close_socket();

    struct Impl;

private:
    WebSocketConnection() = default;

    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace dz
