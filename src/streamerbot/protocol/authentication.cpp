/*
 * Turns a password and the server's challenge into the value that proves the password is known,
 * wraps that value in a request, and sorts incoming messages into answers, refusals and everything
 * else. The functions keep no state between calls, so the caller must pair the request with its
 * answer.
 */
#include "streamerbot/protocol/authentication.hpp"

#include "common/crypto.hpp"

namespace dz {
namespace {

std::optional<std::string> hashed(std::string_view first, std::string_view second) {
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined.append(first).append(second);
    std::optional<std::string> digest = sha256(joined);
    if (!digest) return std::nullopt;
    return base64(*digest);
}

}  // namespace

std::optional<std::string> authentication_value(std::string_view password, std::string_view salt,
                                                std::string_view challenge) {
    // The order of the texts matters, and the second round takes the base64 text of the first
    // digest, not its raw bytes.
    std::optional<std::string> secret = hashed(password, salt);
    if (!secret) return std::nullopt;
    return hashed(*secret, challenge);
}

json::value make_authenticate_request(std::string_view authentication) {
    return json::object{{"authentication", json::string_view(authentication.data(), authentication.size())},
                        {"id", json::string_view(AUTHENTICATE_REQUEST_ID.data(), AUTHENTICATE_REQUEST_ID.size())},
                        {"request", "Authenticate"}};
}

std::optional<AuthenticationAnswer> read_authentication_answer(const json::value& message) {
    if (!message.is_object()) return std::nullopt;
    const json::object& object = message.get_object();
    const json::value* id = object.if_contains("id");
    const json::value* status = object.if_contains("status");
    // A present "id" decides alone: {"id":"Trigger Action","status":"ok"} is not ours despite its
    // status, while {"status":"ok"} is.
    const bool ours = id ? id->is_string() && string_or(*id, "") == AUTHENTICATE_REQUEST_ID : status != nullptr;
    if (!ours) return std::nullopt;
    // With our "id" but no "status" this is still an answer, with ok false.
    return AuthenticationAnswer{status && status->is_string() && string_or(*status, "") == "ok",
                                std::string(string_or(member(message, "error"), ""))};
}

bool is_authentication_required(const json::value& message) {
    return string_or(member(message, "status"), "") == "error" &&
           string_or(member(message, "error"), "") == "Authentication required";
}

}  // namespace dz
