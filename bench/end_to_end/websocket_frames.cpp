/*
 * Builds unmasked frames byte by byte: a first byte with FIN set, the payload length in its
 * shortest form, then the payload unchanged.
 */
#include "websocket_frames.hpp"

namespace dz::e2e {

void append_text_frame(std::string& out, std::string_view payload) {
    out += static_cast<char>(0x81);  // FIN, text
    const std::uint64_t size = payload.size();
    if (size < 126) {
        out += static_cast<char>(size);
    } else if (size < 65536) {
        // 126 announces a 16-bit length, high byte first: 300 bytes give 126, 1, 44.
        out += static_cast<char>(126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    }
    out += payload;
}

std::string control_frame(Opcode opcode, std::string_view payload) {
    // A longer payload would need an extended length, which control frames may not have.
    payload = payload.substr(0, 125);
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    frame += static_cast<char>(payload.size());
    frame += payload;
    return frame;
}

}  // namespace dz::e2e
