#pragma once
// When the link tells the streamer something in Touch Portal: the last-press
// state after every press, and each notification once until its trouble is
// over. Plain logic: it is told what happened and answers with the messages
// to put on the Touch Portal outbox; the link's coroutine puts them.

#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "streamerbot/connection/http_trigger.hpp"
#include "streamerbot/link/notice_texts.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace dz {

// Failed WebSocket attempts in a row after which the streamer is told.
inline constexpr unsigned UNREACHABLE_NOTICE_AFTER = 3;

class LinkNotices {
public:
    // A press ended: the last-press state update, then, for a failure, its
    // notification, unless that kind of failure was already notified since
    // the last accepted press.
    std::vector<json::value> press_ended(const PressOutcome& outcome);

    // A WebSocket attempt at `tried` failed with `reason`: on the third
    // failure in a row, the notification; then nothing until opened().
    std::optional<json::value> attempt_failed(const PluginSettings& tried, std::string_view reason);
    // The WebSocket opened: the failures in a row start again from none.
    void opened();

    // Authentication could not be done at `tried`: the notification for that
    // kind of problem, once until authenticated().
    //   if (auto notice = link.notices.authentication_failed(problem, link.working))
    //       put it on the outbox
    std::optional<json::value> authentication_failed(const AuthenticationProblem& problem,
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
