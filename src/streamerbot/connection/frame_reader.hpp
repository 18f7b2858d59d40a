#pragma once
// Turns the bytes Streamer.bot sends after the opening handshake into
// WebSocket messages (RFC 6455, the client's side): frame headers, fragmented
// messages, control frames, the checks a client must make. A plain function
// over bytes already received: a whole run of messages is read from memory
// without going back to the event loop for each frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dz {

struct FrameEvent {
    enum class Kind {
        need_more,  // no complete frame yet; `wanted` bytes in all are needed at least
        text,       // a complete text message (valid UTF-8) in `payload`
        binary,     // a complete binary message in `payload`
        ping,       // a Ping; `payload` is to be sent back in a Pong
        pong,       // a Pong
        close,      // a valid Close frame: the server ends the connection;
                    // `close_code` and the reason (valid UTF-8) in `payload`
        error,      // the connection must be failed; `payload` says why
    };
    Kind kind = Kind::need_more;
    std::string payload;
    std::size_t wanted = 0;
    // The status code of a Close frame, for the Close sent in reply; 0 when
    // the frame had no body (no code given). Only codes valid on the wire
    // are ever given: 1000-1003, 1007-1013 and 3000 or more (the ones Beast
    // accepts); any other fails the connection, as does a 1-byte body or a
    // reason that is not UTF-8.
    std::uint16_t close_code = 0;
};

class FrameReader {
public:
    // Largest message accepted (as Beast's default).
    static constexpr std::size_t MAX_MESSAGE = 16 * 1024 * 1024;

    // Reads the next event from the front of `bytes` and removes the bytes
    // it used; a frame is only taken once it is complete. After an error or
    // a close, nothing more is to be read.
    FrameEvent next(std::string_view& bytes);

    // A buffer for the next message: a message handled hands its buffer back,
    // so that a stream of messages reuses the same few blocks of memory.
    void lend(std::string buffer) { spare_ = std::move(buffer); }
    bool has_spare() const { return spare_.capacity() > std::string().capacity(); }

private:
    std::string spare_;
    bool in_message_ = false;  // a fragmented message is being put together
    bool message_is_text_ = false;
    std::string message_;
};

}  // namespace dz
