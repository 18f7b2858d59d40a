#include "streamerbot/connection/frame_reader.hpp"

#include "common/text.hpp"

#include <boost/beast/websocket/error.hpp>

#include <cstdint>

namespace dz {
namespace {

using boost::beast::websocket::error;

FrameEvent failure(error e) {
    return {FrameEvent::Kind::error, boost::beast::websocket::make_error_code(e).message(), 0};
}

enum Opcode : std::uint8_t { CONTINUATION = 0, TEXT = 1, BINARY = 2, CLOSE = 8, PING = 9, PONG = 10 };

// A status code a peer may send in a Close frame (RFC 6455 section 7.4).
// Nothing below 1000 is used and 1004 is reserved; 1005, 1006 and 1015 stand
// for "no code", "no Close" and "TLS failed" in reports and never travel in
// a frame; 1014 to 2999 are refused. 1012 and 1013 are in use. From 3000 up
// everything is taken: the RFC defines codes up to 4999, and Beast accepts
// the ones above as well, as the reader does.
bool is_valid_close_code(std::uint16_t code) {
    if (code >= 3000) return true;
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013);
}

// The event for a Close frame's body: empty, or a code and a UTF-8 reason.
FrameEvent close_event(std::string_view body) {
    if (body.empty()) return {FrameEvent::Kind::close, {}, 0, 0};
    if (body.size() == 1) return failure(error::bad_close_size);
    const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(body[0]) << 8) |
                                                 static_cast<std::uint8_t>(body[1]));
    if (!is_valid_close_code(code)) return failure(error::bad_close_code);
    const std::string_view reason = body.substr(2);
    if (!is_valid_utf8(reason)) return failure(error::bad_close_payload);
    return {FrameEvent::Kind::close, std::string(reason), 0, code};
}

}  // namespace

FrameEvent FrameReader::next(std::string_view& bytes) {
    for (;;) {
        if (bytes.size() < 2) return {FrameEvent::Kind::need_more, {}, 2};
        const auto b0 = static_cast<std::uint8_t>(bytes[0]);
        const auto b1 = static_cast<std::uint8_t>(bytes[1]);
        const bool fin = (b0 & 0x80) != 0;
        const std::uint8_t opcode = b0 & 0x0F;
        if (b0 & 0x70) return failure(error::bad_reserved_bits);  // no extension was agreed
        if (b1 & 0x80) return failure(error::bad_masked_frame);   // a server never masks
        std::size_t header = 2;
        std::uint64_t length = b1 & 0x7F;
        if (length == 126) {
            header = 4;
            if (bytes.size() < header) return {FrameEvent::Kind::need_more, {}, header};
            length = (std::uint64_t{static_cast<std::uint8_t>(bytes[2])} << 8) | static_cast<std::uint8_t>(bytes[3]);
            if (length < 126) return failure(error::bad_size);
        } else if (length == 127) {
            header = 10;
            if (bytes.size() < header) return {FrameEvent::Kind::need_more, {}, header};
            length = 0;
            for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(bytes[i]);
            if (length < 65536 || (length >> 63) != 0) return failure(error::bad_size);
        }

        const bool control = opcode >= 8;
        if (control) {
            if (!fin) return failure(error::bad_control_fragment);
            if (length > 125) return failure(error::bad_control_size);
            if (opcode != CLOSE && opcode != PING && opcode != PONG) return failure(error::bad_opcode);
        } else {
            if (opcode != CONTINUATION && opcode != TEXT && opcode != BINARY) return failure(error::bad_opcode);
            if (opcode == CONTINUATION && !in_message_) return failure(error::bad_continuation);
            if (opcode != CONTINUATION && in_message_) return failure(error::bad_data_frame);
            if (length > MAX_MESSAGE - (in_message_ ? message_.size() : 0)) return failure(error::message_too_big);
        }
        if (bytes.size() - header < length)
            return {FrameEvent::Kind::need_more, {}, header + static_cast<std::size_t>(length)};

        const std::string_view payload = bytes.substr(header, static_cast<std::size_t>(length));
        bytes.remove_prefix(header + static_cast<std::size_t>(length));

        switch (opcode) {
            case CLOSE:
                return close_event(payload);
            case PING:
                return {FrameEvent::Kind::ping, std::string(payload), 0};
            case PONG:
                return {FrameEvent::Kind::pong, {}, 0};
            default:
                break;
        }

        std::string message;
        bool is_text = opcode == TEXT;
        if (opcode == CONTINUATION) {
            message_.append(payload);
            if (!fin) continue;
            message.swap(message_);
            is_text = message_is_text_;
            in_message_ = false;
        } else if (!fin) {
            in_message_ = true;
            message_is_text_ = is_text;
            message_.assign(payload);
            continue;
        } else {
            message.swap(spare_);
            message.assign(payload);
        }
        if (!is_text) return {FrameEvent::Kind::binary, std::move(message), 0};
        if (!is_valid_utf8(message)) return failure(error::bad_frame_payload);
        return {FrameEvent::Kind::text, std::move(message), 0};
    }
}

}  // namespace dz
