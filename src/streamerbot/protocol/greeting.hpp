#pragma once
// The start of every connection to Streamer.bot: its greeting (the Hello,
// which names the server's version and may carry an authentication
// challenge), authenticating with a password, and what the link reports
// when that cannot be done.

#include "common/async/alarm.hpp"
#include "common/json.hpp"
#include "streamerbot/connection/websocket_connection.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Streamer.bot's greeting: since 0.2.5 the server's first message on every
// connection is a Hello, which names the server's version and, when the user
// turned authentication on, carries what the client needs to authenticate.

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
    // may refuse requests (all of them, when it enforces it) until the
    // client has authenticated.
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

// Authenticating with a password-protected Streamer.bot: the value to send,
// the request that carries it, and what the server answered.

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

// Why a connection to a password-protected Streamer.bot could not be used,
// and the console line that tells the user.

struct AuthenticationProblem {
    enum class Kind {
        password_missing,   // Streamer.bot asks for a password and none is set
        refused,            // Streamer.bot did not accept the password sent
        no_answer,          // no answer to the Authenticate request in time
        connection_failed,  // the connection closed or failed while authenticating
        no_challenge,       // Streamer.bot wants authentication but sent no challenge in time
        cannot_compute,     // the plug-in could not compute its answer to the challenge
    };
    Kind kind = Kind::refused;
    std::string reason;  // why, in a few words; empty for password_missing

    bool operator==(const AuthenticationProblem&) const = default;
};

// Streamer.bot asks for authentication the connection did not give: with no
// password set, the password is missing; with one, Streamer.bot's challenge
// did not come while the link waited for it.
AuthenticationProblem unanswered_authentication_demand(bool password_set);

// The one console line for `problem`:
// "Streamer.Bot asks for a password ⚠️ put ..." or
// "Authentication with Streamer.Bot failed ⚠️ <reason>".
std::string authentication_problem_line(const AuthenticationProblem& problem);

// The start of a connection to Streamer.bot with a password set: waiting for
// the server's Hello and, when it asks for authentication, authenticating,
// before the link sends anything else.

struct GreetingTimeouts {
    std::chrono::milliseconds hello;   // wait for the Hello: an older server sends none
    std::chrono::milliseconds answer;  // wait for the answer to the Authenticate request
};

// What the start of a connection came to.
struct Greeting {
    std::optional<Hello> hello;                    // the Hello, when it came in time
    std::optional<AuthenticationProblem> problem;  // set: the connection is of no use
    // Everything else taken from the connection meanwhile, in arrival order,
    // for the message loop to handle first. Ends with the end of the
    // connection when that came before the Hello.
    std::deque<WebSocketItem> held;
};

// With an empty password, returns at once having taken nothing: the link
// talks as to a server without authentication. With a password, waits up to
// `timeouts.hello` for the Hello (none, or one that asks for nothing: go on
// as without a password); when the Hello carries a challenge, sends the
// Authenticate request and waits up to `timeouts.answer` for its answer. Logs
// "Authenticated with Streamer.Bot ✅" on success; a problem is left to the
// caller to report. In verbose mode the Hello and the answer are dumped as
// every message is; the request, which carries the secret, never is. The
// connection's reading task rings `bell`; `alarm` rings it for the deadlines.
boost::asio::awaitable<Greeting> greet_streamerbot(WebSocketConnection& connection, Wakeup& bell, Alarm& alarm,
                                                   std::string_view password, GreetingTimeouts timeouts,
                                                   bool verbose);

}  // namespace dz
