/*
 * Decides how a connection opens when a password is set, without doing any I/O or reading a clock
 * itself. The free functions read and build the JSON messages and hash the password, and Greeter
 * ties them together as a state machine. Its owner calls start first, since that sets the phase
 * and the deadline, then passes in texts, failures and the time, and carries out the Step each
 * call returns. The phase goes from hello to answer to over, or straight to over when there is
 * nothing to authenticate.
 */
#include "streamerbot/protocol/greeting.hpp"

#include "streamerbot/protocol/crypto.hpp"
#include "common/json.hpp"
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
    // An empty object still counts as a challenge, with two empty texts, so Greeter goes on to
    // authenticate. A null or absent member leaves the optional empty and ends the greeting.
    if (authentication.is_object())
        hello.authentication = AuthenticationChallenge{std::string(string_or(member(authentication, "salt"), "")),
                                                       std::string(string_or(member(authentication, "challenge"), ""))};
    return hello;
}

std::optional<TouchPortalMessage> version_state_update(const Hello& hello) {
    if (hello.version.empty()) return std::nullopt;
    return make_state_update(STREAMERBOT_VERSION_STATE_ID, hello.version);
}

namespace {

// Joins the two texts with no separator, so "ab" and "c" hash as "abc".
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
    // The second round takes the base64 text of the first, not its raw digest, and the order of
    // the parts matters in both.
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
    // An "id" that is present decides alone: {"id":"x","status":"ok"} is not ours, while
    // {"status":"error"} is.
    const bool ours = id ? id->is_string() && string_or(*id, "") == AUTHENTICATE_REQUEST_ID : status != nullptr;
    if (!ours) return std::nullopt;
    // The match is exact, so a missing status or "OK" in capitals counts as a refusal.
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
    // Every other kind shares the line below, so it needs a reason to show.
    if (problem.kind == AuthenticationProblem::Kind::password_missing)
        return "Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in the "
               "\"Streamer.bot Password\" setting";
    return "Authentication with Streamer.Bot failed ⚠️ " + problem.reason;
}

Greeter::Step Greeter::start(std::string password, Clock::time_point now) {
    // Kept because the salt to hash it with comes only with the Hello.
    password_ = std::move(password);
    if (password_.empty()) return finish();
    phase_ = Phase::hello;
    deadline_ = now + timeouts_.hello;
    return {};
}

Greeter::Step Greeter::text(std::string_view text, Clock::time_point now) {
    if (phase_ == Phase::over) return {};
    ParsedJson parsed = parse_json(text);
    // Held messages leave the phase and the deadline alone, so other traffic can't prolong the
    // wait.
    if (!parsed.ok()) return hold();
    const json::value& message = parsed.value;
    if (phase_ == Phase::hello) {
        std::optional<Hello> hello = read_hello(message);
        if (!hello) return hold();
        std::vector<std::string> lines;
        if (verbose_) lines.push_back(to_indented(message));
        // Stored before authentication is tried, so hello() gives the version even when that
        // fails.
        hello_ = std::move(hello);
        // A Hello that asks for nothing: talk as to a server without authentication.
        if (!hello_->authentication) {
            Step step = finish();
            step.lines = std::move(lines);
            return step;
        }
        const AuthenticationChallenge& challenge = *hello_->authentication;
        const std::optional<std::string> value =
            authentication_value(password_, challenge.salt, challenge.challenge);
        Step step;
        if (!value) {
            step = fail({AuthenticationProblem::Kind::cannot_compute, "could not compute the authentication value"});
        } else {
            phase_ = Phase::answer;
            // The answer gets its full wait from now, whatever was left of the first: a Hello at 2
            // s with a 5 s answer wait gives a deadline of 7 s.
            deadline_ = now + timeouts_.answer;
            step.send = to_compact(make_authenticate_request(*value));
        }
        // Set last, because fail returns a fresh Step that would overwrite the lines.
        step.lines = std::move(lines);
        return step;
    }
    std::optional<AuthenticationAnswer> answer = read_authentication_answer(message);
    if (!answer) return hold();
    std::vector<std::string> lines;
    if (verbose_) lines.push_back(to_indented(message));
    Step step;
    if (answer->ok) {
        lines.emplace_back("Authenticated with Streamer.Bot ✅");
        step = finish();
    } else {
        const std::string refusal = answer->error.empty() ? std::string("Streamer.Bot refused it")
                                                          : "Streamer.Bot answered \"" + answer->error + "\"";
        step = fail({AuthenticationProblem::Kind::refused, refusal + ": check the \"Streamer.bot Password\" setting"});
    }
    step.lines = std::move(lines);
    return step;
}

// An end while waiting for the Hello sets no problem and is held, but one while waiting for the
// answer is an authentication problem.
Greeter::Step Greeter::ended(bool closed, std::string_view error) {
    if (phase_ == Phase::over) return {};
    if (phase_ == Phase::hello) {
        // The message loop reports the end.
        Step step = finish();
        step.hold = true;
        return step;
    }
    if (closed) return fail({AuthenticationProblem::Kind::connection_failed, "Streamer.Bot closed the connection"});
    return fail({AuthenticationProblem::Kind::connection_failed, "the connection failed: " + std::string(error)});
}

Greeter::Step Greeter::send_failed(std::string_view error) {
    // Only in this phase is a request of the greeting's own outstanding.
    if (phase_ != Phase::answer) return {};
    return fail({AuthenticationProblem::Kind::connection_failed, "could not send the request: " + std::string(error)});
}

Greeter::Step Greeter::time(Clock::time_point now) {
    // A time equal to the deadline already counts as expired.
    if (phase_ == Phase::over || now < deadline_) return {};
    // No Hello: a server older than 0.2.5.
    if (phase_ == Phase::hello) return finish();
    return fail({AuthenticationProblem::Kind::no_answer, "Streamer.Bot did not answer in time"});
}

// A Hello with a challenge moves the deadline, so ask again after each text.
std::optional<Greeter::Clock::time_point> Greeter::deadline() const {
    if (phase_ == Phase::over) return std::nullopt;
    return deadline_;
}

Greeter::Step Greeter::hold() {
    Step step;
    step.hold = true;
    return step;
}

// The one place the phase becomes over; problem_ is left as it is.
Greeter::Step Greeter::finish() {
    phase_ = Phase::over;
    Step step;
    step.done = true;
    return step;
}

// Gives the same done Step as success, so callers must check problem() to tell them apart.
Greeter::Step Greeter::fail(AuthenticationProblem problem) {
    problem_ = std::move(problem);
    return finish();
}

}  // namespace dz
