#pragma once
// The benchmark as Touch Portal: listens on 127.0.0.1:12150, where the
// program started with --mock connects once, answers its pair message with
// the settings that point it at the benchmark's Streamer.bot, then reads what
// the program writes.

#include "sockets.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dz::e2e {

inline constexpr std::uint16_t MOCK_TOUCH_PORTAL_PORT = 12150;
inline constexpr std::string_view PAIR_LINE = R"({"id":"Vadu_DidedudoZev","type":"pair"})";

// The pairing reply: Streamer.bot's WebSocket server at `ws_port`, its HTTP
// server at `http_port`, no ignored chatters, reconnecting after 1 s.
std::string pairing_reply(std::uint16_t ws_port, std::uint16_t http_port);

// Called while the side waits; throws Failure to end the wait (the program
// has ended, a peer failed).
using WaitCheck = std::function<void()>;

class TouchPortalSide {
public:
    // Listens on the mock port; throws Failure, saying so, when it is taken.
    TouchPortalSide();

    // Accepts the program's connection, reads its pair message, checks it and
    // answers with `reply` in one write.
    void pair(const std::string& reply, Clock::time_point deadline, const WaitCheck& check);

    // Reads what has arrived, waiting at most `slice` (never past `deadline`);
    // 0 when nothing came. Throws Failure when the program closed the connection.
    std::size_t read(char* buffer, std::size_t size, Clock::time_point deadline,
                     std::chrono::milliseconds slice = std::chrono::milliseconds(100));

private:
    Fd listener_;
    Fd connection_;
    std::string early_;  // bytes read with the pair message, handed out first
};

}  // namespace dz::e2e
