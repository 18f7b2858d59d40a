#pragma once
// Streamer.bot's greeting: since 0.2.5 the server's first message on every
// connection is a Hello, which names the server's version and, when the user
// turned authentication on, carries what the client needs to authenticate.

#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Touch Portal state that shows the version of the Streamer.bot the link talks to.
inline constexpr std::string_view STREAMERBOT_VERSION_STATE_ID = "didedudozev_streamerbot_version";

// The Hello's "authentication": the texts to hash with the password, as received.
struct AuthenticationChallenge {
    std::string salt;
    std::string challenge;
    bool operator==(const AuthenticationChallenge&) const = default;
};

struct Hello {
    // "info"."version"; empty when missing or not text.
    std::string version;
    // Present when the Hello has an "authentication" object: the server
    // answers nothing but Authenticate until the client has authenticated.
    // A salt or challenge that is missing or not text is empty.
    std::optional<AuthenticationChallenge> authentication;
    bool operator==(const Hello&) const = default;
};

// The greeting read from `message`; none when it is not a Hello ("request"
// is not the text "Hello").
std::optional<Hello> read_hello(const json::value& message);

// The Touch Portal update of the version state the Hello brings; none when it
// names no version, so that the state keeps the value it has.
std::optional<json::value> version_state_update(const Hello& hello);

}  // namespace dz
