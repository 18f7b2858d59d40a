#include "streamerbot/link/link_presses.hpp"

#include "common/queues/run_time_states.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <utility>

namespace dz {

LinkPresses::LinkPresses(std::chrono::milliseconds answer_within, std::chrono::milliseconds start_within, bool verbose,
                         LinkNotices& notices, std::vector<LinkEffect>& out)
    : start_within_(start_within), verbose_(verbose), notices_(notices), out_(out), book_(answer_within) {}

bool LinkPresses::must_wait(const PressRoute& route) const {
    return !waiting_.empty() || held_ || (route.talking && !http_unwritten_.empty());
}

void LinkPresses::press(TimePoint now, ActionPress press, const PressRoute& route) {
    const std::uint64_t number = ++made_;
    // A slider dragged sends a value every 100 ms: while its last press has
    // not ended, only the latest value waits, replacing any before it.
    if (!press.slider.empty()) {
        if (slider_pending_.contains(press.slider)) {
            std::string slider = press.slider;
            slider_latest_.insert_or_assign(std::move(slider), WaitingPress{number, std::move(press), now});
            return;
        }
        slider_pending_.emplace(press.slider, number);
    }
    // A press never overtakes an earlier one still waiting to be written (a
    // held button's "up" never before its "down"): over HTTP they are written
    // in order, and one for the WebSocket waits for the HTTP ones before it.
    // While new settings restart the link, presses wait for the new connection.
    if (must_wait(route)) {
        waiting_.push_back({number, std::move(press), now});
        return;
    }
    dispatch(now, number, std::move(press), now, route);
    settle(now, route);  // a press refused at once has ended already
}

// Sends the press the way it goes now: over the WebSocket while it is ready,
// else over HTTP at once. Its console lines follow the send.
void LinkPresses::dispatch(TimePoint now, std::uint64_t number, ActionPress press, TimePoint made,
                           const PressRoute& route) {
    std::vector<std::string> lines = std::move(press.lines);
    const PressKind& kind = press_kind(press.kind);
    std::string refusal = press_refusal(kind, press, route.websocket);
    // Over HTTP, the kind's form there (press_refusal has turned away a kind without one).
    std::optional<HttpTrigger> trigger;
    if (refusal.empty() && !route.websocket) {
        trigger = http_trigger(kind, press, code_triggers_);
        if (!trigger) refusal = WEBSOCKET_ONLY_REFUSAL;
    }
    if (!refusal.empty()) {
        if (!lines.empty()) out_.push_back(link_effect::Log{std::move(lines)});
        ended(PressOutcome{PressResult::not_sent, std::move(refusal), {}, {}});
        return;
    }
    if (route.websocket) {
        // The answer comes as a message of its own; nothing waits for it here.
        std::string id = press_id(kind, number);
        out_.push_back(link_effect::SendText{websocket_text(kind, press, id, code_triggers_)});
        if (verbose_) lines.push_back("Sending the press over the WebSocket as \"" + id + "\"");
        book_.send(std::move(id), kind, number, now, kind.answer_shown ? press_request(kind, press) : std::string());
    } else {
        http_unwritten_.insert(number);
        http_pending_.insert(number);
        out_.push_back(link_effect::PressOverHttp{number, route.address, route.http_port, std::move(*trigger), made});
        if (verbose_) lines.push_back("Sending the press over HTTP: the WebSocket is not open");
    }
    if (!lines.empty()) out_.push_back(link_effect::Log{std::move(lines)});
}

// A press ended: its console line, then the last-press state and any notification.
void LinkPresses::ended(const PressOutcome& outcome) {
    if (outcome.result == PressResult::accepted) {
        if (verbose_) out_.push_back(link_effect::Log{{"Action triggered successfully"}});
    } else if (outcome.result != PressResult::refused) {
        // A reply with another status shows in the state and the notification alone.
        out_.push_back(link_effect::Log{{"Failed to trigger action: " + outcome.reason}});
    }
    for (TouchPortalMessage& message : notices_.press_ended(outcome)) out_.push_back(link_effect::Put{std::move(message)});
}

bool LinkPresses::answered(TimePoint now, const from_streamerbot::PressAnswer& answer, const PressRoute& route) {
    const bool authentication_required = !answer.ok && answer.error == "Authentication required";
    const PressKind* kind = book_.kind_waiting(answer.id);
    const std::string request(kind && kind->answer_shown ? book_.request_waiting(answer.id) : std::string_view());
    std::optional<PressOutcome> outcome = book_.answered(answer.id, answer.ok, answer.error);
    if (!outcome) {
        out_.push_back(link_effect::Log{{book_.answered_before(answer.id)
                                             ? "Streamer.Bot answered \"" + answer.id + "\" again"
                                             : "Streamer.Bot answered \"" + answer.id +
                                                   "\" after the press was given up on"}});
        return false;
    }
    // Streamer.bot asks for authentication on some requests (chat messages
    // always) even when it lets everything else through: the press fails,
    // and its kind says what that means for it.
    const bool refused_for_authentication = authentication_required && kind;
    if (refused_for_authentication) outcome->reason = std::string(kind->authentication_reason);
    ended(*outcome);
    // The answer shows whatever its status: an error's answer says why.
    if (kind && kind->answer_shown) show_answer(request, answer);
    settle(now, route);
    return refused_for_authentication;
}

void LinkPresses::show_answer(std::string_view request, const from_streamerbot::PressAnswer& answer) {
    const std::string_view shown = utf8_prefix(answer.answer, MAX_RUN_TIME_VALUE_BYTES);
    if (shown.size() < answer.answer.size())
        out_.push_back(link_effect::Log{{"Streamer.Bot's answer to \"" + console_text(request, 200) + "\" is " +
                                         std::to_string(answer.answer.size()) + " bytes long, more than the " +
                                         std::to_string(MAX_RUN_TIME_VALUE_BYTES) +
                                         " a state holds: Touch Portal gets its first " +
                                         std::to_string(shown.size())}});
    out_.push_back(link_effect::Put{make_state_update(LAST_ANSWER_STATE_ID, shown)});
    out_.push_back(link_effect::Put{make_moment_event(
        ANSWER_EVENT, {utf8_prefix(request, MAX_RUN_TIME_VALUE_BYTES),
                       utf8_prefix(answer.status, MAX_RUN_TIME_VALUE_BYTES), shown})});
}

void LinkPresses::http_written(TimePoint now, std::uint64_t press, const PressRoute& route) {
    http_unwritten_.erase(press);
    settle(now, route);
}

void LinkPresses::http_ended(TimePoint now, std::uint64_t press, PressOutcome outcome, const PressRoute& route) {
    http_unwritten_.erase(press);
    http_pending_.erase(press);
    ended(outcome);
    settle(now, route);
}

void LinkPresses::held_overdue(TimePoint now, const PressRoute& route) {
    if (!held_) return;
    bool failed = false;
    {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (now < it->made + start_within_) {
                ++it;
                continue;
            }
            WaitingPress late = std::move(*it);
            it = waiting_.erase(it);
            if (!late.press.lines.empty()) out_.push_back(link_effect::Log{std::move(late.press.lines)});
            ended(PressOutcome{PressResult::not_sent,
                               "not sent: the link to Streamer.bot was restarting for new settings, and the new "
                               "connection was not ready within " +
                                   duration_text(start_within_) + " of the press",
                               {},
                               {}});
            failed = true;
        }
    }
    if (failed) settle(now, route);
}

bool LinkPresses::answers_overdue(TimePoint now, const PressRoute& route) {
    const std::vector<PressOutcome> overdue = book_.overdue(now);
    for (const PressOutcome& outcome : overdue) ended(outcome);
    settle(now, route);
    return !overdue.empty();
}

void LinkPresses::connection_ended(TimePoint now, bool restarting, const PressRoute& route) {
    held_ = restarting;
    // Presses are not sent again: each is reported failed, once.
    for (const PressOutcome& lost : book_.connection_ended()) ended(lost);
    // Presses held back behind earlier ones keep their order over HTTP.
    settle(now, route);
}

void LinkPresses::release(TimePoint now, const PressRoute& route) {
    held_ = false;
    settle(now, route);
}

void LinkPresses::settle(TimePoint now, const PressRoute& route) {
    release_waiting(now, route);
    release_sliders(now, route);
}

// Presses held back go out, in order, once nothing earlier waits to be
// written, or at once over HTTP when the WebSocket is not ready any more.
void LinkPresses::release_waiting(TimePoint now, const PressRoute& route) {
    while (!waiting_.empty() && !held_ && (http_unwritten_.empty() || !route.talking)) {
        WaitingPress next = std::move(waiting_.front());
        waiting_.pop_front();
        dispatch(now, next.number, std::move(next.press), next.made, route);
    }
}

// Sliders whose last press has ended send the latest value made meanwhile.
void LinkPresses::release_sliders(TimePoint now, const PressRoute& route) {
    for (auto pending = slider_pending_.begin(); pending != slider_pending_.end();) {
        const std::uint64_t number = pending->second;
        const bool in_flight = book_.waiting_for(number) || http_pending_.contains(number) ||
                               std::any_of(waiting_.begin(), waiting_.end(),
                                           [&](const WaitingPress& w) { return w.number == number; });
        if (in_flight) {
            ++pending;
            continue;
        }
        const std::string slider = pending->first;
        pending = slider_pending_.erase(pending);
        const auto latest = slider_latest_.find(slider);
        if (latest == slider_latest_.end()) continue;
        WaitingPress next = std::move(latest->second);
        slider_latest_.erase(latest);
        slider_pending_.emplace(slider, next.number);
        // In its turn: behind presses waiting to be written, as any press.
        if (must_wait(route))
            waiting_.push_back(std::move(next));
        else
            dispatch(now, next.number, std::move(next.press), next.made, route);
        pending = slider_pending_.upper_bound(slider);
    }
}

bool LinkPresses::all_ended() const {
    return waiting_.empty() && slider_latest_.empty() && http_pending_.empty() && book_.waiting() == 0;
}

std::optional<LinkPresses::TimePoint> LinkPresses::next_wake() const {
    std::optional<TimePoint> wake = book_.next_deadline();
    if (held_)
        for (const WaitingPress& w : waiting_)
            if (!wake || w.made + start_within_ < *wake) wake = w.made + start_within_;
    return wake;
}

}  // namespace dz
