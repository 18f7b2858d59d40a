#pragma once
// What the streamer reads in Touch Portal about the link's trouble: the value
// of the last-press state and the notifications, each saying what was tried
// and what to turn on. Touch Portal starts the plug-in without a window, so
// these are all the streamer sees of a failure.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "streamerbot/connection/http_trigger.hpp"
#include "streamerbot/protocol/authentication_problem.hpp"

#include <string>
#include <string_view>

namespace dz {

// Touch Portal state that shows how the last button press went.
inline constexpr std::string_view LAST_TRIGGER_STATE_ID = "didedudozev_last_trigger";
inline constexpr std::string_view LAST_TRIGGER_OK = "OK";

// One fixed notification id per kind of trouble.
inline constexpr std::string_view NOTICE_PRESS_NO_SERVER = "didedudozev.press.no_server";
inline constexpr std::string_view NOTICE_PRESS_NO_ANSWER = "didedudozev.press.no_answer";
inline constexpr std::string_view NOTICE_PRESS_REFUSED = "didedudozev.press.refused";
inline constexpr std::string_view NOTICE_WEBSOCKET_UNREACHABLE = "didedudozev.websocket.unreachable";
inline constexpr std::string_view NOTICE_PASSWORD_REJECTED = "didedudozev.authentication.rejected";
inline constexpr std::string_view NOTICE_PASSWORD_MISSING = "didedudozev.authentication.no_password";
inline constexpr std::string_view NOTICE_AUTHENTICATION_NO_ANSWER = "didedudozev.authentication.no_answer";
inline constexpr std::string_view NOTICE_AUTHENTICATION_CONNECTION = "didedudozev.authentication.connection";
inline constexpr std::string_view NOTICE_AUTHENTICATION_NO_CHALLENGE = "didedudozev.authentication.no_challenge";
inline constexpr std::string_view NOTICE_AUTHENTICATION_FAILED = "didedudozev.authentication.failed";

// "OK" after an accepted press, else "Failed: " + the outcome's reason.
std::string last_trigger_text(const PressOutcome& outcome);

// The notification for a press that failed (`outcome` is not accepted): the
// address and port tried, why, and that Streamer.bot's HTTP Server must be on there.
json::value press_failed_notice(const PressOutcome& outcome);

// The notification for `attempts` failed WebSocket attempts in a row; `tried`
// holds the last attempt's address, port and endpoint, `reason` its error.
json::value websocket_unreachable_notice(const PluginSettings& tried, std::string_view reason, unsigned attempts);

// The notification for an authentication that could not be done at `tried`:
// each kind of problem has its own id and says what to do; the problem's
// reason (the server's own text, when it gave one) is quoted.
json::value authentication_notice(const AuthenticationProblem& problem, const PluginSettings& tried);

}  // namespace dz
