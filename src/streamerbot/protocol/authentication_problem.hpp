#pragma once
// Why a connection to a password-protected Streamer.bot could not be used,
// and the console line that tells the user.

#include <string>

namespace dz {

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

}  // namespace dz
