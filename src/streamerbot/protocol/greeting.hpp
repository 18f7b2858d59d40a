#pragma once
// The start of every connection to Streamer.bot: its greeting (the Hello,
// which names the server's version and may carry an authentication
// challenge), authenticating with a password, and what the link reports
// when that cannot be done.

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <chrono>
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
std::optional<TouchPortalMessage> version_state_update(const Hello& hello);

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

// The start of a connection to Streamer.bot with a password set, as plain
// logic: waiting for the server's Hello and, when it asks for
// authentication, authenticating, before the link sends anything else. It is
// told what the connection brought and the time, and answers what to do.
//
// With an empty password the greeting is over at once, having taken
// nothing: the link talks as to a server without authentication. With a
// password, it waits up to `hello` for the Hello (none, or one that asks for
// nothing: go on as without a password); when the Hello carries a
// challenge, it has the Authenticate request sent and waits up to `answer`
// for its answer. Logs "Authenticated with Streamer.Bot ✅" on success; a
// problem is left to the link to report. In verbose mode the Hello and the
// answer are dumped as every message is; the request, which carries the
// secret, never is. Everything else received meanwhile is held, in order,
// for the message loop to handle first.
class Greeter {
public:
    using Clock = std::chrono::steady_clock;
    struct Timeouts {
        std::chrono::milliseconds hello;   // wait for the Hello: an older server sends none
        std::chrono::milliseconds answer;  // wait for the answer to the Authenticate request
    };
    // What to do after one input.
    struct Step {
        std::optional<std::string> send;  // the Authenticate request, to send now (never to be logged)
        bool hold = false;                // keep what came for the message loop, in arrival order
        bool done = false;                // the greeting is over: hello() and problem() say how
        std::vector<std::string> lines;   // for the console, before anything else of the step
    };

    Greeter(Timeouts timeouts, bool verbose) : timeouts_(timeouts), verbose_(verbose) {}

    // The connection is open.
    Step start(std::string password, Clock::time_point now);
    // A text message came.
    Step text(std::string_view text, Clock::time_point now);
    // The connection ended: closed by Streamer.bot (`closed`), or failed with `error`.
    Step ended(bool closed, std::string_view error);
    // A send failed (the Authenticate request's, while its answer is awaited).
    Step send_failed(std::string_view error);
    // The time is `now`: a wait may be over.
    Step time(Clock::time_point now);

    // When the greeting wants to be told the time; none once it is over.
    std::optional<Clock::time_point> deadline() const;
    bool over() const { return phase_ == Phase::over; }
    const std::optional<Hello>& hello() const { return hello_; }                        // when it came in time
    const std::optional<AuthenticationProblem>& problem() const { return problem_; }  // set: the connection is of no use

private:
    enum class Phase { not_started, hello, answer, over };
    Step hold();
    Step finish();
    Step fail(AuthenticationProblem problem);

    Timeouts timeouts_;
    bool verbose_;
    std::string password_;
    Phase phase_ = Phase::not_started;
    Clock::time_point deadline_{};
    std::optional<Hello> hello_;
    std::optional<AuthenticationProblem> problem_;
};

}  // namespace dz
