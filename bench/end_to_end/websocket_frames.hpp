#pragma once
// WebSocket frames as a server sends them: unmasked, each message in one frame.

#include <cstdint>
#include <string>
#include <string_view>

namespace dz::e2e {

enum Opcode : std::uint8_t { CONTINUATION = 0, TEXT = 1, CLOSE = 8, PING = 9, PONG = 10 };

// A text frame holding `payload`, appended to `out`.
void append_text_frame(std::string& out, std::string_view payload);
// A control frame (Close, Ping, Pong); payloads are cut to 125 bytes.
std::string control_frame(Opcode opcode, std::string_view payload);

}  // namespace dz::e2e
