/*
 * Recognises the server's greeting by its "request" text, reads it into a Hello, and builds from
 * that the update of the version state for Touch Portal.
 */
#include "streamerbot/protocol/hello.hpp"

#include "touch_portal/outbound.hpp"

namespace dz {

std::optional<Hello> read_hello(const json::value& message) {
    const json::value& request = member(message, "request");
    if (!request.is_string() || string_or(request, "") != "Hello") return std::nullopt;
    Hello hello;
    hello.version = string_or(path(message, {"info", "version"}), "");
    const json::value& authentication = member(message, "authentication");
    // The object's presence decides, not its texts: an empty {} still sets a challenge, with both
    // strings empty.
    if (authentication.is_object())
        hello.authentication = AuthenticationChallenge{std::string(string_or(member(authentication, "salt"), "")),
                                                       std::string(string_or(member(authentication, "challenge"), ""))};
    return hello;
}

std::optional<json::value> version_state_update(const Hello& hello) {
    if (hello.version.empty()) return std::nullopt;
    return make_state_update(STREAMERBOT_VERSION_STATE_ID, json::string(hello.version));
}

}  // namespace dz
