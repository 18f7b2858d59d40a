#include "streamerbot/protocol/connection_greeting.hpp"

#include "common/json.hpp"
#include "common/log.hpp"
#include "streamerbot/protocol/authentication.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <string>
#include <utility>

namespace dz {
namespace {

// Rings the doorbell once `bound` has passed, unless dropped first. A ring
// that comes too late for the wait it was meant for is harmless: the message
// loop checks what is there before it waits again.
class Deadline {
public:
    Deadline(const asio::any_io_executor& ex, std::chrono::milliseconds bound, Wakeup& doorbell)
        : timer_(ex, bound), state_(std::make_shared<State>()) {
        timer_.async_wait([state = state_, bell = &doorbell](const error_code& ec) {
            if (ec || state->dropped) return;
            state->passed = true;
            bell->notify();
        });
    }
    ~Deadline() { state_->dropped = true; }  // then the timer's own end cancels the wait
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool passed() const { return state_->passed; }

private:
    struct State {
        bool passed = false;
        bool dropped = false;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

// The next item of the connection; none when the deadline passes first.
asio::awaitable<std::optional<WebSocketItem>> next_item(WebSocketConnection& connection, Wakeup& doorbell,
                                                        const Deadline& deadline) {
    for (;;) {
        if (connection.has_item()) co_return connection.take_item();
        if (deadline.passed()) co_return std::nullopt;
        co_await doorbell.wait();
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

asio::awaitable<Greeting> greet_streamerbot(WebSocketConnection& connection, Wakeup& doorbell,
                                            std::string_view password, GreetingTimeouts timeouts, bool verbose) {
    Greeting greeting;
    if (password.empty()) co_return greeting;
    const auto ex = co_await asio::this_coro::executor;

    {
        const Deadline deadline(ex, timeouts.hello, doorbell);
        while (!greeting.hello) {
            std::optional<WebSocketItem> item = co_await next_item(connection, doorbell, deadline);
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
        greeting.problem = authentication_failed("could not compute the authentication value");
        co_return greeting;
    }
    if (error_code ec = co_await connection.send_text(to_compact(make_authenticate_request(*value)))) {
        greeting.problem = authentication_failed("could not send the request: " + ec.message());
        co_return greeting;
    }

    const Deadline deadline(ex, timeouts.answer, doorbell);
    for (;;) {
        std::optional<WebSocketItem> item = co_await next_item(connection, doorbell, deadline);
        if (!item) {
            greeting.problem = authentication_failed("Streamer.Bot did not answer in time");
            co_return greeting;
        }
        if (item->kind == WebSocketItem::Kind::ended) {
            greeting.problem = authentication_failed("Streamer.Bot closed the connection");
            co_return greeting;
        }
        if (item->kind == WebSocketItem::Kind::error) {
            greeting.problem = authentication_failed("the connection failed: " + item->text);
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
                    greeting.problem =
                        authentication_failed(refusal + ": check the \"Streamer.bot Password\" setting");
                }
                co_return greeting;
            }
        }
        greeting.held.push_back(std::move(*item));
    }
}

}  // namespace dz
