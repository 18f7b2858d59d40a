/*
 * Picks the problem that fits an unanswered demand for authentication and turns a problem into
 * text for the user.
 */
#include "streamerbot/protocol/authentication_problem.hpp"

namespace dz {

AuthenticationProblem unanswered_authentication_demand(bool password_set) {
    if (!password_set) return {AuthenticationProblem::Kind::password_missing, {}};
    return {AuthenticationProblem::Kind::no_challenge, "Streamer.Bot asks for it but sent no challenge in time"};
}

std::string authentication_problem_line(const AuthenticationProblem& problem) {
    // password_missing is the one kind whose reason is ignored; the others end the line with it,
    // so it must be filled in.
    if (problem.kind == AuthenticationProblem::Kind::password_missing)
        return "Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in the "
               "\"Streamer.bot Password\" setting";
    return "Authentication with Streamer.Bot failed ⚠️ " + problem.reason;
}

}  // namespace dz
