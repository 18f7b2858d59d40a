/*
 * Runs the opening exchange on a fresh connection when a password is set: it waits for the Hello,
 * answers its challenge if there is one, then waits for the verdict. The result carries the Hello,
 * a problem if authentication failed, and the unrelated items taken meanwhile, in arrival order.
 * Both waits draw from the same connection through one helper, each under its own deadline. An
 * absent Hello, or one without a challenge, is no problem here.
 */
#include "streamerbot/protocol/connection_greeting.hpp"

#include "common/json.hpp"
#include "common/log.hpp"
#include "streamerbot/protocol/authentication.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace dz {
namespace {

using Clock = std::chrono::steady_clock;

// The next item of the connection; none when `deadline` passes first.
asio::awaitable<std::optional<WebSocketItem>> next_item(WebSocketConnection& connection, Wakeup& bell, Alarm& alarm,
                                                        Clock::time_point deadline) {
    // A wake-up proves nothing by itself, so each round looks again at the queue and the clock.
    // The queue comes first: an item already there is returned even when the deadline has passed.
    for (;;) {
        if (connection.has_item()) co_return connection.take_item();
        if (Clock::now() >= deadline) co_return std::nullopt;
        alarm.ring_by(deadline);
        co_await bell.wait();
    }
}

bool is_last(const WebSocketItem& item) {
    return item.kind == WebSocketItem::Kind::ended || item.kind == WebSocketItem::Kind::error;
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
    // Without a password nothing is taken from the connection, so a Hello that arrives stays there
    // for the caller to read.
    if (password.empty()) co_return greeting;

    {
        // One deadline covers the whole wait, and other messages do not extend it: with 5000 ms
        // allowed, a message after 4000 ms leaves 1000 ms for the Hello.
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
            // The item was taken off the connection, so it would be lost if it were not held. An
            // end or error is held too, and no problem is set for it.
            greeting.held.push_back(std::move(*item));
            if (last) co_return greeting;  // the message loop reports the end
        }
    }
    if (!greeting.hello->authentication) co_return greeting;

    // This refers into greeting.hello, which must not be reassigned while the challenge is in use.
    const AuthenticationChallenge& challenge = *greeting.hello->authentication;
    const std::optional<std::string> value = authentication_value(password, challenge.salt, challenge.challenge);
    if (!value) {
        greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::cannot_compute, "could not compute the authentication value"};
        co_return greeting;
    }
    if (error_code ec = co_await connection.send_text(to_compact(make_authenticate_request(*value)))) {
        greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::connection_failed, "could not send the request: " + ec.message()};
        co_return greeting;
    }

    // The answer gets its full time, counted from when the send finished, whatever the wait for
    // the Hello used up.
    const Clock::time_point deadline = Clock::now() + timeouts.answer;
    for (;;) {
        std::optional<WebSocketItem> item = co_await next_item(connection, bell, alarm, deadline);
        if (!item) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::no_answer, "Streamer.Bot did not answer in time"};
            co_return greeting;
        }
        // Once the request is sent, an end or error becomes the problem itself and is not added to
        // held, unlike during the wait for the Hello.
        if (item->kind == WebSocketItem::Kind::ended) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::connection_failed, "Streamer.Bot closed the connection"};
            co_return greeting;
        }
        if (item->kind == WebSocketItem::Kind::error) {
            greeting.problem = AuthenticationProblem{AuthenticationProblem::Kind::connection_failed, "the connection failed: " + item->text};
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
        // Anything but the answer, including text that is not JSON, is kept and the wait goes on
        // under the same deadline.
        greeting.held.push_back(std::move(*item));
    }
}

}  // namespace dz
