/*
 * Decides from a few flags and one counter which messages an event produces. Each failure sets the
 * flag of its kind, which silences repeats, and the matching success clears it. Presses,
 * connection attempts and authentication are tracked separately, so a success in one does not
 * re-arm the notices of another.
 */
#include "streamerbot/link/link_notices.hpp"

#include "touch_portal/outbound.hpp"

namespace dz {
namespace {

// An accepted press also maps to 0, but press_ended() returns before asking for its slot.
std::size_t failure_slot(PressResult result) {
    switch (result) {
    case PressResult::no_answer: return 1;
    case PressResult::refused: return 2;
    case PressResult::no_server:
    case PressResult::accepted: break;
    }
    return 0;
}

}  // namespace

std::vector<json::value> LinkNotices::press_ended(const PressOutcome& outcome) {
    std::vector<json::value> messages;
    messages.push_back(make_state_update(LAST_TRIGGER_STATE_ID, json::string(last_trigger_text(outcome))));
    if (outcome.result == PressResult::accepted) {
        press_notified_.fill(false);
        return messages;
    }
    bool& notified = press_notified_[failure_slot(outcome.result)];
    if (!notified) {
        notified = true;
        messages.push_back(press_failed_notice(outcome));
    }
    return messages;
}

std::optional<json::value> LinkNotices::attempt_failed(const PluginSettings& tried, std::string_view reason) {
    // The counter stops at the limit and so cannot overflow. With a limit of 3, the first two
    // failures return nothing, the third gives the notice, and the flag silences the fourth.
    if (failed_in_a_row_ < UNREACHABLE_NOTICE_AFTER) ++failed_in_a_row_;
    if (failed_in_a_row_ < UNREACHABLE_NOTICE_AFTER || unreachable_notified_) return std::nullopt;
    unreachable_notified_ = true;
    return websocket_unreachable_notice(tried, reason, UNREACHABLE_NOTICE_AFTER);
}

void LinkNotices::opened() {
    failed_in_a_row_ = 0;
    unreachable_notified_ = false;
}

std::optional<json::value> LinkNotices::authentication_failed(const AuthenticationProblem& problem,
                                                              const PluginSettings& tried) {
    // at() throws for a kind outside the array.
    bool& notified = authentication_notified_.at(static_cast<std::size_t>(problem.kind));
    if (notified) return std::nullopt;
    notified = true;
    return authentication_notice(problem, tried);
}

void LinkNotices::authenticated() { authentication_notified_.fill(false); }

}  // namespace dz
