#pragma once
// The effects the Streamer.bot link's machine answers with: what the link's
// task carries out, in the order given.

#include "common/queues/touch_portal_messages.hpp"
#include "streamerbot/protocol/press_kinds.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace dz {

// What the link's task does, in the order given.
namespace link_effect {

struct Open {  // open the WebSocket at `url` (within LinkTiming::connect_timeout); report opened() or open_failed()
    std::string url;
    bool operator==(const Open&) const = default;
};
struct AbandonAttempt {  // give up the attempt to open under way (new settings came); report nothing of it
    bool operator==(const AbandonAttempt&) const = default;
};
struct SendText {  // one text message on the WebSocket
    std::string text;
    bool operator==(const SendText&) const = default;
};
struct SendPing {  // a Ping frame
    bool operator==(const SendPing&) const = default;
};
struct Close {  // close the WebSocket, without a closing handshake; nothing more is reported of it
    bool operator==(const Close&) const = default;
};
struct Put {  // one message for Touch Portal, on the outbox
    TouchPortalMessage message;
    bool operator==(const Put&) const = default;
};
struct PressOverHttp {  // hand the press to the HTTP presses; report http_written() and http_ended()
    std::uint64_t press = 0;
    std::string address;
    std::string port;
    HttpTrigger trigger;
    std::chrono::steady_clock::time_point made{};
    bool operator==(const PressOverHttp&) const = default;
};
struct Log {  // console lines, in one write
    std::vector<std::string> lines;
    bool operator==(const Log&) const = default;
};
struct LogInline {  // a console text that the next one overwrites (a countdown)
    std::string text;
    bool operator==(const LogInline&) const = default;
};
struct Finish {  // Touch Portal has gone and every press it made has ended: the link is over
    bool operator==(const Finish&) const = default;
};

}  // namespace link_effect

using LinkEffect = std::variant<link_effect::Open, link_effect::AbandonAttempt, link_effect::SendText,
                                link_effect::SendPing, link_effect::Close, link_effect::Put,
                                link_effect::PressOverHttp, link_effect::Log, link_effect::LogInline,
                                link_effect::Finish>;

}  // namespace dz
