/*
 * Recognises a message whose "request" is the string "Hello" and pulls out its version and
 * authentication challenge; anything else gives nullopt.
 */
#include "didedudozev/hello.hpp"

namespace dz {

std::optional<Hello> read_hello(const json::value& message) {
    const json::value& request = member(message, "request");
    if (!request.is_string() || string_or(request, "") != "Hello") return std::nullopt;
    Hello hello;
    hello.version = string_or(path(message, {"info", "version"}), "");
    // Without an object here the challenge stays unset, which differs from one whose strings are
    // empty.
    const json::value& authentication = member(message, "authentication");
    if (authentication.is_object())
        hello.authentication = AuthenticationChallenge{std::string(string_or(member(authentication, "salt"), "")),
                                                       std::string(string_or(member(authentication, "challenge"), ""))};
    return hello;
}

}  // namespace dz
