/*
 * Builds the link's trouble texts as Touch Portal messages and decides when each one is due. The
 * free functions keep no state: they turn a press outcome, an authentication problem or the
 * settings tried into a finished message. The LinkNotices methods call them and hold the flags
 * that stop a repeat. An accepted press, opened() and authenticated() each clear their own group
 * of flags, so a later failure of that sort is told again. Nothing is sent from here: the messages
 * go back to the caller, which has to deliver them.
 */
#include "streamerbot/link/notices.hpp"

#include "touch_portal/actions.hpp"

#include "common/queues/touch_portal_messages.hpp"

namespace dz {

namespace {

// "127.0.0.1, port 7474"
std::string place(std::string_view address, std::string_view port) {
    return std::string(address) + ", port " + std::string(port);
}

// " (why)" without a closing full stop of its own (Windows' texts have one),
// or nothing when there is no text.
std::string in_brackets(std::string_view why) {
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.remove_suffix(1);
    // Tested after the trimming, so a reason made only of full stops and spaces also gives nothing
    // instead of empty brackets. "Timed out. " becomes " (Timed out)", and the caller adds the
    // sentence's own full stop.
    if (why.empty()) return {};
    return " (" + std::string(why) + ")";
}

// Ends with its own full stop, so whatever a caller appends must start with a space and a new
// sentence.
constexpr std::string_view TURN_ON_HTTP =
    "in Streamer.bot, Servers/Clients → HTTP Server, tick Auto Start, then Start Server.";
// Why the press went to the HTTP server at all.
constexpr std::string_view ONLY_WHILE_DOWN =
    " (Presses go over the WebSocket while it is open; the HTTP Server takes the ones made while it is not.)";
// A bare menu path without a full stop, because the texts put it inside brackets.
constexpr std::string_view PASSWORD_PLACE = "Servers/Clients → WebSocket Server";

}  // namespace

std::string last_trigger_text(const PressOutcome& outcome) {
    if (outcome.result == PressResult::accepted) return std::string(LAST_TRIGGER_OK);
    // The reason goes in untrimmed here, unlike in the notifications, which pass most reasons
    // through in_brackets().
    return "Failed: " + outcome.reason;
}

// An accepted outcome is not turned away here: it would fall to the default and read as an
// undelivered press, so the caller must sort it out first.
TouchPortalMessage press_failed_notice(const PressOutcome& outcome) {
    const std::string where = place(outcome.address, outcome.port);
    switch (outcome.result) {
    case PressResult::no_answer:
        return make_notification(
            NOTICE_PRESS_NO_ANSWER, "Button press not answered",
            "Streamer.bot's HTTP Server at " + where + " did not answer the press" + in_brackets(outcome.reason) +
                ". It must be turned on and running there: " + std::string(TURN_ON_HTTP) +
                " If Streamer.bot runs on another computer, check the Address setting and that its firewall lets port " +
                outcome.port + " in." + std::string(ONLY_WHILE_DOWN));
    case PressResult::refused:
        // The reason is part of the sentence itself, not a bracketed extra, so it has to read on
        // after "answered the press with".
        return make_notification(
            NOTICE_PRESS_REFUSED, "Button press turned away",
            where + " answered the press with " + outcome.reason +
                ". The plug-in's Address and HTTP Port settings must point at Streamer.bot's HTTP Server "
                "(Servers/Clients → HTTP Server), and the action's name or id must be spelled as in Streamer.bot." +
                std::string(ONLY_WHILE_DOWN));
    default:
        break;
    }
    // Reached by each result without a case of its own. failure_slot() groups results the same
    // way, and the two must stay in step, or one kind's flag would silence another kind's text.
    return make_notification(
        NOTICE_PRESS_NO_SERVER, "Button press not delivered",
        "No HTTP server took the press at " + where + in_brackets(outcome.reason) +
            ". Streamer.bot's HTTP Server must be turned on there: " + std::string(TURN_ON_HTTP) +
            " If it is on, the plug-in's Address and HTTP Port settings must match it." + std::string(ONLY_WHILE_DOWN));
}

TouchPortalMessage websocket_unreachable_notice(const PluginSettings& tried, std::string_view reason, unsigned attempts) {
    // Built on the first call and reused by later ones.
    static const std::vector<NotificationOption> options = {{TRY_AGAIN_OPTION_ID, TRY_AGAIN_OPTION_TITLE}, {"ok", "OK"}};
    return make_notification(
        NOTICE_WEBSOCKET_UNREACHABLE, "Streamer.bot not reachable",
        std::to_string(attempts) + " attempts in a row to reach Streamer.bot's WebSocket Server at " +
            place(tried.address, tried.websocket_port) + ", endpoint " + tried.websocket_endpoint + " failed" +
            in_brackets(reason) +
            ". Its WebSocket Server must be running there: in Streamer.bot, Servers/Clients → WebSocket Server, tick "
            "Auto Start, then Start Server. The plug-in's Address, Websocket Port and Websocket Endpoint settings "
            "must match it. The plug-in keeps trying.",
        options);
}

TouchPortalMessage authentication_notice(const AuthenticationProblem& problem, const PluginSettings& tried) {
    const std::string where = place(tried.address, tried.websocket_port);
    constexpr std::string_view KEEPS_TRYING = " The plug-in keeps trying.";
    switch (problem.kind) {
    case AuthenticationProblem::Kind::password_missing:
        return make_notification(
            NOTICE_PASSWORD_MISSING, "Streamer.bot asks for a password",
            "Streamer.bot's WebSocket Server at " + where +
                " has Authentication turned on, and the plug-in's \"Streamer.bot Password\" setting is empty. Put "
                "the same password there, or turn Authentication off in Streamer.bot (" +
                std::string(PASSWORD_PLACE) + ").");
    // Leaves the switch for the text at the end of the function, which does not promise that the
    // plug-in keeps trying.
    case AuthenticationProblem::Kind::refused:
        break;
    case AuthenticationProblem::Kind::no_answer:
        return make_notification(
            NOTICE_AUTHENTICATION_NO_ANSWER, "Streamer.bot did not answer the password",
            "Streamer.bot's WebSocket Server at " + where + " did not answer the plug-in's authentication in time" +
                in_brackets(problem.reason) + "." + std::string(KEEPS_TRYING) +
                " If this goes on, stop and start the WebSocket Server in Streamer.bot (" + std::string(PASSWORD_PLACE) +
                ").");
    case AuthenticationProblem::Kind::connection_failed:
        return make_notification(
            NOTICE_AUTHENTICATION_CONNECTION, "Connection lost while authenticating",
            "The connection to Streamer.bot's WebSocket Server at " + where +
                " ended while the plug-in was authenticating" + in_brackets(problem.reason) + "." +
                std::string(KEEPS_TRYING));
    case AuthenticationProblem::Kind::no_challenge:
        return make_notification(
            NOTICE_AUTHENTICATION_NO_CHALLENGE, "Streamer.bot sent no challenge",
            "Streamer.bot's WebSocket Server at " + where +
                " asks for authentication but sent no challenge to answer" + in_brackets(problem.reason) +
                ". Stop and start the WebSocket Server in Streamer.bot (" + std::string(PASSWORD_PLACE) +
                ") so that it greets new connections again." + std::string(KEEPS_TRYING));
    case AuthenticationProblem::Kind::cannot_compute:
        return make_notification(
            NOTICE_AUTHENTICATION_FAILED, "Authentication could not be done",
            "The plug-in could not compute its answer to the challenge of Streamer.bot's WebSocket Server at " +
                where + in_brackets(problem.reason) + "." + std::string(KEEPS_TRYING));
    }
    return make_notification(
        NOTICE_PASSWORD_REJECTED, "Streamer.bot refused the password",
        "Streamer.bot's WebSocket Server at " + where + " did not accept the plug-in's password" +
            in_brackets(problem.reason) + ". The plug-in's \"Streamer.bot Password\" setting must hold the password "
            "set in Streamer.bot (" + std::string(PASSWORD_PLACE) + "), letter for letter.");
}

namespace {

// Index into press_notified_, which has three places: a new slot here needs a larger array there.
std::size_t failure_slot(PressResult result) {
    switch (result) {
    case PressResult::no_answer: return 1;
    case PressResult::refused: return 2;
    default: break;
    }
    return 0;
}

}  // namespace

std::vector<TouchPortalMessage> LinkNotices::press_ended(const PressOutcome& outcome) {
    std::vector<TouchPortalMessage> messages;
    messages.push_back(make_state_update(LAST_TRIGGER_STATE_ID, json::string(last_trigger_text(outcome))));
    if (outcome.result == PressResult::accepted) {
        // One accepted press clears all three kinds. For no_answer, no_answer, accepted,
        // no_answer, the notification goes out with the first and the fourth, while the state is
        // updated all four times.
        press_notified_.fill(false);
        return messages;
    }
    // The notifications are about Streamer.bot's HTTP server: a press over
    // the WebSocket shows its failure in the state alone.
    if (!went_over_http(outcome.result)) return messages;
    // A reference, so that setting it below changes the member and not a copy.
    bool& notified = press_notified_[failure_slot(outcome.result)];
    if (!notified) {
        notified = true;
        messages.push_back(press_failed_notice(outcome));
    }
    return messages;
}

std::optional<TouchPortalMessage> LinkNotices::attempt_failed(const PluginSettings& tried, std::string_view reason) {
    // The count stops at the limit and so cannot overflow. With a limit of 3, calls one and two
    // return nothing, call three returns the notification with its own settings and reason, and
    // from call four on the flag keeps it quiet.
    if (failed_in_a_row_ < UNREACHABLE_NOTICE_AFTER) ++failed_in_a_row_;
    if (failed_in_a_row_ < UNREACHABLE_NOTICE_AFTER || unreachable_notified_) return std::nullopt;
    unreachable_notified_ = true;
    return websocket_unreachable_notice(tried, reason, UNREACHABLE_NOTICE_AFTER);
}

void LinkNotices::opened() {
    // Both are reset together: with the flag left set, the next outage would go untold; with the
    // count left at 3, its very first failure would be reported as three in a row.
    failed_in_a_row_ = 0;
    unreachable_notified_ = false;
}

std::optional<TouchPortalMessage> LinkNotices::authentication_failed(const AuthenticationProblem& problem,
                                                              const PluginSettings& tried) {
    // The kind's numeric value is the index, so the values must stay within 0 to 5. at() throws
    // std::out_of_range beyond that, so a further kind needs a larger array. Each kind has its own
    // flag: a refused password followed by a missing answer gives two notifications.
    bool& notified = authentication_notified_.at(static_cast<std::size_t>(problem.kind));
    if (notified) return std::nullopt;
    notified = true;
    return authentication_notice(problem, tried);
}

void LinkNotices::authenticated() { authentication_notified_.fill(false); }

}  // namespace dz
