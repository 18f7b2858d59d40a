#pragma once
// Authenticating with a password-protected Streamer.bot: the value to send,
// the request that carries it, and what the server answered.

#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The "id" of the Authenticate request; its answer carries the same.
inline constexpr std::string_view AUTHENTICATE_REQUEST_ID = "Authenticate Request";

// base64(SHA-256(secret + challenge)) where secret = base64(SHA-256(password
// + salt)), all texts taken byte for byte as they are (salt and challenge as
// the Hello sent them, not decoded). None when the crypto library fails.
std::optional<std::string> authentication_value(std::string_view password, std::string_view salt,
                                                std::string_view challenge);

// {"authentication":<value>,"id":"Authenticate Request","request":"Authenticate"}
json::value make_authenticate_request(std::string_view authentication);

struct AuthenticationAnswer {
    bool ok = false;
    std::string error;  // the answer's "error" when it is text, else empty
    bool operator==(const AuthenticationAnswer&) const = default;
};

// The answer to the Authenticate request read from `message`: a message whose
// "id" is the request's, or one with a "status" and no "id" at all. ok only
// when "status" is the text "ok". None for any other message.
std::optional<AuthenticationAnswer> read_authentication_answer(const json::value& message);

// True for Streamer.bot's refusal of a request from a client that has not
// authenticated: "status" "error" with "error" "Authentication required".
bool is_authentication_required(const json::value& message);

}  // namespace dz
