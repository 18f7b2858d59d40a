#pragma once
// What the streamer reads in Touch Portal about the link's trouble: the texts
// of the last-press state and of the notifications, and when each is sent.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "streamerbot/protocol/greeting.hpp"
#include "streamerbot/protocol/presses.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// What the streamer reads in Touch Portal about the link's trouble: the value
// of the last-press state and the notifications, each saying what was tried
// and what to turn on. Touch Portal starts the plug-in without a window, so
// these are all the streamer sees of a failure.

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
TouchPortalMessage press_failed_notice(const PressOutcome& outcome);

// The notification for `attempts` failed WebSocket attempts in a row; `tried`
// holds the last attempt's address, port and endpoint, `reason` its error.
TouchPortalMessage websocket_unreachable_notice(const PluginSettings& tried, std::string_view reason, unsigned attempts);

// The notification for an authentication that could not be done at `tried`:
// each kind of problem has its own id and says what to do; the problem's
// reason (the server's own text, when it gave one) is quoted.
TouchPortalMessage authentication_notice(const AuthenticationProblem& problem, const PluginSettings& tried);

// When the link tells the streamer something in Touch Portal: the last-press
// state after every press, and each notification once until its trouble is
// over. Plain logic: it is told what happened and answers with the messages
// to put on the Touch Portal outbox; the link's coroutine puts them.

// Failed WebSocket attempts in a row after which the streamer is told.
inline constexpr unsigned UNREACHABLE_NOTICE_AFTER = 3;

class LinkNotices {
public:
    // A press ended: the last-press state update, then, for a press over
    // HTTP that failed, its notification, unless that kind of failure was
    // already notified since the last accepted press.
    std::vector<TouchPortalMessage> press_ended(const PressOutcome& outcome);

    // A WebSocket attempt at `tried` failed with `reason`: on the third
    // failure in a row, the notification; then nothing until opened().
    std::optional<TouchPortalMessage> attempt_failed(const PluginSettings& tried, std::string_view reason);
    // The WebSocket opened: the failures in a row start again from none.
    void opened();

    // Authentication could not be done at `tried`: the notification for that
    // kind of problem, once until authenticated().
    //   if (auto notice = link.notices.authentication_failed(problem, link.working))
    //       put it on the outbox
    std::optional<TouchPortalMessage> authentication_failed(const AuthenticationProblem& problem,
                                                     const PluginSettings& tried);
    // Streamer.bot accepted the client (or asked for no authentication).
    void authenticated();

private:
    std::array<bool, 3> press_notified_{};  // per failure kind: no_server, no_answer, refused
    unsigned failed_in_a_row_ = 0;
    bool unreachable_notified_ = false;
    std::array<bool, 6> authentication_notified_{};  // per AuthenticationProblem::Kind
};

}  // namespace dz
