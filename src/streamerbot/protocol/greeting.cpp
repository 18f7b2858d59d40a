#include "streamerbot/protocol/greeting.hpp"

#include "streamerbot/protocol/crypto.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace dz {

std::optional<Hello> read_hello(const json::value& message) {
    const json::value& request = member(message, "request");
    if (!request.is_string() || string_or(request, "") != "Hello") return std::nullopt;
    Hello hello;
    hello.version = string_or(path(message, {"info", "version"}), "");
    const json::value& authentication = member(message, "authentication");
    if (authentication.is_object())
        hello.authentication = AuthenticationChallenge{std::string(string_or(member(authentication, "salt"), "")),
                                                       std::string(string_or(member(authentication, "challenge"), ""))};
    return hello;
}

std::optional<json::value> version_state_update(const Hello& hello) {
    if (hello.version.empty()) return std::nullopt;
    return make_state_update(STREAMERBOT_VERSION_STATE_ID, json::string(hello.version));
}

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
    const bool ours = id ? id->is_string() && string_or(*id, "") == AUTHENTICATE_REQUEST_ID : status != nullptr;
    if (!ours) return std::nullopt;
    return AuthenticationAnswer{status && status->is_string() && string_or(*status, "") == "ok",
                                std::string(string_or(member(message, "error"), ""))};
}

bool is_authentication_required(const json::value& message) {
    return string_or(member(message, "status"), "") == "error" &&
           string_or(member(message, "error"), "") == "Authentication required";
}

AuthenticationProblem unanswered_authentication_demand(bool password_set) {
    if (!password_set) return {AuthenticationProblem::Kind::password_missing, {}};
    return {AuthenticationProblem::Kind::no_challenge, "Streamer.Bot asks for it but sent no challenge in time"};
}

std::string authentication_problem_line(const AuthenticationProblem& problem) {
    if (problem.kind == AuthenticationProblem::Kind::password_missing)
        return "Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in the "
               "\"Streamer.bot Password\" setting";
    return "Authentication with Streamer.Bot failed ⚠️ " + problem.reason;
}

namespace {

using Clock = std::chrono::steady_clock;

// The next item of the connection; none when `deadline` passes first.
asio::awaitable<std::optional<WebSocketItem>> next_item(WebSocketConnection& connection, Wakeup& bell, Alarm& alarm,
                                                        Clock::time_point deadline) {
    for (;;) {
        if (connection.has_item()) co_return connection.take_item();
        if (Clock::now() >= deadline) co_return std::nullopt;
        alarm.ring_by(deadline);
        co_await bell.wait();
    }
}

bool is_last(const WebSocketItem& item) {
    return item.kind == WebSocketItem::Kind::ended || item.kind == WebSocketItem::Kind::error ||
           item.kind == WebSocketItem::Kind::send_failed;
}

// The text message `item` parsed; none for anything else or text that is not JSON.
std::optional<json::value> parsed_text(const WebSocketItem& item) {
    if (item.kind != WebSocketItem::Kind::text) return std::nullopt;
    ParsedJson parsed = parse_json(item.text);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value);
}

}  // namespace

asio::awaitable<Greeting> greet_streamerbot(WebSocketConnection& connection, Wakeup& bell, Alarm& alarm,
                                            std::string_view password, GreetingTimeouts timeouts, bool verbose) {
    Greeting greeting;
    if (password.empty()) co_return greeting;

    {
        const Clock::time_point deadline = Clock::now() + timeouts.hello;
        while (!greeting.hello) {
            std::optional<WebSocketItem> item = co_await next_item(connection, bell, alarm, deadline);
            if (!item) co_return greeting;  // no Hello: a server older than 0.2.5
            if (std::optional<json::value> message = parsed_text(*item)) {
                if (std::optional<Hello> hello = read_hello(*message)) {
                    if (verbose) log(to_indented(*message));
                    greeting.hello = std::move(hello);
                    continue;
                }
            }
            const bool last = is_last(*item);
            greeting.held.push_back(std::move(*item));
            if (last) co_return greeting;  // the message loop reports the end
        }
    }
    if (!greeting.hello->authentication) co_return greeting;

    const AuthenticationChallenge& challenge = *greeting.hello->authentication;
    const std::optional<std::string> value = authentication_value(password, challenge.salt, challenge.challenge);
    if (!value) {
        greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::cannot_compute, "could not compute the authentication value"};
        co_return greeting;
    }
    connection.send_text(to_compact(make_authenticate_request(*value)));  // a failure comes as the last item

    const Clock::time_point deadline = Clock::now() + timeouts.answer;
    for (;;) {
        std::optional<WebSocketItem> item = co_await next_item(connection, bell, alarm, deadline);
        if (!item) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::no_answer, "Streamer.Bot did not answer in time"};
            co_return greeting;
        }
        if (item->kind == WebSocketItem::Kind::ended) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::connection_failed, "Streamer.Bot closed the connection"};
            co_return greeting;
        }
        if (item->kind == WebSocketItem::Kind::error) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::connection_failed, "the connection failed: " + item->text};
            co_return greeting;
        }
        if (item->kind == WebSocketItem::Kind::send_failed) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::connection_failed, "could not send the request: " + item->text};
            co_return greeting;
        }
        if (std::optional<json::value> message = parsed_text(*item)) {
            if (std::optional<AuthenticationAnswer> answer = read_authentication_answer(*message)) {
                if (verbose) log(to_indented(*message));
                if (answer->ok) {
                    log("Authenticated with Streamer.Bot ✅");
                } else {
                    const std::string refusal = answer->error.empty()
                                                    ? std::string("Streamer.Bot refused it")
                                                    : "Streamer.Bot answered \"" + answer->error + "\"";
                    greeting.problem = AuthenticationProblem{
                        AuthenticationProblem::Kind::refused, refusal + ": check the \"Streamer.bot Password\" setting"};
                }
                co_return greeting;
            }
        }
        greeting.held.push_back(std::move(*item));
    }
}

}  // namespace dz
