#pragma once
// Why a connection to a password-protected Streamer.bot could not be used,
// and the console line that tells the user.

#include <string>

namespace dz {

struct AuthenticationProblem {
    enum class Kind {
        password_missing,  // Streamer.bot asks for a password and none is set
        failed,            // authenticating was tried, or could not be, for `reason`
    };
    Kind kind = Kind::failed;
    std::string reason;  // failed: why, in a few words; empty otherwise

    bool operator==(const AuthenticationProblem&) const = default;
};

inline AuthenticationProblem authentication_failed(std::string reason) {
    return {AuthenticationProblem::Kind::failed, std::move(reason)};
}

// Streamer.bot asks for authentication the connection did not give: with no
// password set, the password is missing; with one, Streamer.bot's challenge
// did not come while the link waited for it.
AuthenticationProblem unanswered_authentication_demand(bool password_set);

// The one console line for `problem`:
// "Streamer.Bot asks for a password ⚠️ put ..." or
// "Authentication with Streamer.Bot failed ⚠️ <reason>".
std::string authentication_problem_line(const AuthenticationProblem& problem);

}  // namespace dz
